/* What libpd's C layer lacks in this Pd release and the node relies on. */
#ifndef VORN_LIBPD_ADDITIONS_H
#define VORN_LIBPD_ADDITIONS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*t_libpd_freehook)(void *data);

/* The one per-process slot through which the C++ wrapper's hooks find
   the receiving wrapper. Setting it replaces what it held; the free hook
   of the replaced data, if any, is called first. */
void libpd_set_instancedata(void *data, t_libpd_freehook freehook);
void *libpd_get_instancedata(void);

/* libpd_set_printhook() only sets the default that Pd copies into its
   instance when libpd_init() runs; this makes the current default take
   effect now, so a hook installed after libpd_init() sees console lines. */
void libpd_apply_printhook(void);

/* Pd sends loadbang, after reading a file that makes no patch, to the
   canvas that was last made current and left again, which libpd's own
   $0 query does, and which may have been freed since: a use after free.
   This makes a harmless object of our own that last one. */
void libpd_forget_popped(void);

/* libpd's queued layer drops a list that its ring has no room for, without
   a word. Once libpd_queued_init() has run, this counts every list that Pd
   sends to a bound name from then on, after the layer has put it in its
   ring or dropped it; lists taken out of the ring by drains, subtracted
   from the count read before a drain, give a count of the lost that is never
   too high and exact once Pd is at rest. Repeating it changes nothing. */
void libpd_count_queued_lists(void);
/* The count so far; from any thread. */
unsigned long libpd_queued_lists_offered(void);

#ifdef __cplusplus
}
#endif

#endif
