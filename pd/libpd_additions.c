/*
 * Adds an instance slot, a print hook refresh, a loadbang sink and a list counter to libpd, all
 * kept in process-wide statics. What changes Pd's own state runs under sys_lock; the slot takes no
 * lock, and the counter is read with an atomic load.
 */
#include "libpd_additions.h"

#include "m_pd.h"
#include "s_stuff.h"
#include "z_hooks.h"

static void *instance_data;
static t_libpd_freehook instance_freehook;

void libpd_set_instancedata(void *data, t_libpd_freehook freehook)
{
    /* The old data is freed while the slot still holds it, so its hook can still look it up. */
    if (instance_freehook && instance_data)
        instance_freehook(instance_data);
    instance_data = data;
    instance_freehook = freehook;
}

void *libpd_get_instancedata(void)
{
    return instance_data;
}

void libpd_apply_printhook(void)
{
    sys_lock();
    STUFF->st_printhook = sys_printhook;
    sys_unlock();
}

/* Takes the loadbang that Pd sends to the canvas it popped last. */
static t_class *loadbang_sink_class;
static t_pd *loadbang_sink;

static void loadbang_sink_loadbang(t_pd *x, t_floatarg action)
{
    (void)x;
    (void)action;
}

void libpd_forget_popped(void)
{
    sys_lock();
    if (!loadbang_sink)
    {
        loadbang_sink_class = class_new(gensym("vorn loadbang sink"), 0, 0, sizeof(t_pd), CLASS_PD, A_NULL);
        class_addmethod(loadbang_sink_class, (t_method)loadbang_sink_loadbang, gensym("loadbang"), A_DEFFLOAT, A_NULL);
        loadbang_sink = pd_new(loadbang_sink_class);
    }
    /* The push gives the pop something to take off, so Pd's current canvas ends as it was. */
    pd_pushsym(loadbang_sink);
    pd_popsym(loadbang_sink);
    sys_unlock();
}

/* Written by whichever thread runs Pd, under Pd's lock; read by drains. */
static t_libpd_listhook queued_listhook;
static unsigned long lists_offered;

static void counting_listhook(const char *source, int argc, t_atom *argv)
{
    queued_listhook(source, argc, argv);
    /* Counted after the hook, with release: whoever reads this count also sees what the hook wrote
       to the ring. */
    __atomic_add_fetch(&lists_offered, 1, __ATOMIC_RELEASE);
}

void libpd_count_queued_lists(void)
{
    sys_lock();
    /* Wrapping the wrapper would make it call itself without end. */
    if (libpd_listhook && libpd_listhook != counting_listhook)
    {
        queued_listhook = libpd_listhook;
        libpd_listhook = counting_listhook;
    }
    sys_unlock();
}

unsigned long libpd_queued_lists_offered(void)
{
    return __atomic_load_n(&lists_offered, __ATOMIC_ACQUIRE);
}
