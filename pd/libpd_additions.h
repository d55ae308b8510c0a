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

#ifdef __cplusplus
}
#endif

#endif
