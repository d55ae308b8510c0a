/*
 * Walks a patch's own object list and collects the objects whose class name matches exactly.
 */
#include "pd_objects.h"

#include <string.h>

#include "m_pd.h"
#include "g_canvas.h"

int pd_find_objects(void *patch, const char *class_name, void **found, int max)
{
    int count = 0;
    t_gobj *y;
    for (y = ((t_glist *)patch)->gl_list; y; y = y->g_next)
        if (!strcmp(class_getname(pd_class(&y->g_pd)), class_name))
        {
            /* Matches past max are counted, not stored. */
            if (count < max)
                found[count] = y;
            count++;
        }
    return count;
}
