#include "libpd_additions.h"

#include "m_pd.h"
#include "s_stuff.h"

static void *instance_data;
static t_libpd_freehook instance_freehook;

void libpd_set_instancedata(void *data, t_libpd_freehook freehook)
{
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
