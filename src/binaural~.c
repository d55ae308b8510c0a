/* binaural~: the Pd object around the binaural filter. */
#include "binaural~.h"

#include <stddef.h>

#include "binaural_data.h"

#define BINAURAL_VERSION "0.3.0"

static t_class *binaural_class;

/* Values outside 0..360 become 0 rather than wrapping, so 400 and -10 both mean straight ahead.
   The table covers only 0..180, so 270 is stored as 90 with the column slots swapped. Only the
   position is set here; the kernel follows in binaural_perform. */
static void binaural_azimuth(t_binaural *x, t_floatarg f)
{
    t_float a = f;
    /* also a value that is not a number */
    if (!(a >= 0 && a <= 360))
        a = 0;
    if (a <= 180)
    {
        x->first_column_slot = 0;
        x->second_column_slot = 1;
    }
    else
    {
        /* the mirror image: the ears trade columns */
        a = 360 - a;
        x->first_column_slot = 1;
        x->second_column_slot = 0;
    }
    x->cur_azimuth = a;
}

static void binaural_elevation(t_binaural *x, t_floatarg f)
{
    t_float e = f;
    /* The range checks below are both false for NaN, so it would otherwise pass through to the
       kernel build. */
    if (e != e) /* not a number */
        e = 0;
    if (e < -40)
        e = -40;
    if (e > 90)
        e = 90;
    /* Clamping comes first, in degrees, so the result stays within the filter's range: 25 gives
       2.5, and -55 gives -4. */
    x->cur_elevation = (t_float)(e * 0.1);
}

/* The table is shared by all binaural~ objects, so a file loaded for one changes the sound of the
   others too. A result other than the two cases prints nothing. */
static void binaural_load(t_binaural *x, const char *patchdir)
{
    char dirbuf[MAXPDSTRING];
    switch (binaural_data_load(patchdir, binaural_impulses, dirbuf))
    {
    case BINAURAL_DATA_LOADED:
        /* every object's kernel is built again at its next block */
        binaural_table_changed();
        logpost(x, 3, "binaural~: loaded %s/" BINAURAL_DATA_FILE, dirbuf);
        break;
    case BINAURAL_DATA_FAILED:
        pd_error(x, "binaural~: could not load %s/" BINAURAL_DATA_FILE ", check format?", dirbuf);
        break;
    }
}

static void *binaural_new(t_floatarg azimuth, t_floatarg elevation)
{
    t_binaural *x = (t_binaural *)pd_new(binaural_class);
    /* Outlet order fixes the signal order: binaural_dsp takes sp[1] as left and sp[2] as right. */
    x->left_outlet = outlet_new(&x->x_obj, gensym("signal"));
    x->right_outlet = outlet_new(&x->x_obj, gensym("signal"));
    /* Floats arriving at this inlet are passed on as "azimuth" messages, so they reach the method
       registered under that name in binaural_tilde_setup. */
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, gensym("float"), gensym("azimuth"));
    inlet_new(&x->x_obj, &x->x_obj.ob_pd, gensym("float"), gensym("elevation"));
    binaural_azimuth(x, azimuth);
    binaural_elevation(x, elevation);
    binaural_load(x, canvas_getdir(canvas_getcurrent())->s_name);
    x->impulses = binaural_impulses;
    return (x);
}

t_int *binaural_perform(t_int *w)
{
    t_binaural *x = (t_binaural *)(w[1]);
    t_sample *in = (t_sample *)(w[2]);
    t_sample *left = (t_sample *)(w[3]);
    t_sample *right = (t_sample *)(w[4]);
    int n = (int)(w[5]);
    /* This must precede the convolution, so a new position or table takes effect from the start of
       a block. */
    binaural_update_kernel(x->kernel, &x->kernel_source, (const float (*)[2][BINAURAL_TAPS])x->impulses,
        x->first_column_slot, x->second_column_slot,
        x->cur_azimuth, x->cur_elevation);
    binaural_convolve(&x->history, (const float (*)[BINAURAL_TAPS])x->kernel, in, left, right, n);
    /* Steps over the routine's own pointer and its five arguments. */
    return (w + 6);
}

static void binaural_dsp(t_binaural *x, t_signal **sp)
{
    dsp_add(binaural_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec,
        (t_int)sp[0]->s_n);
}

void binaural_tilde_setup(void)
{
    /* Creation arguments are azimuth, then elevation; A_DEFFLOAT makes a missing one 0. */
    binaural_class = class_new(gensym("binaural~"), (t_newmethod)binaural_new, 0,
        sizeof(t_binaural), CLASS_DEFAULT, A_DEFFLOAT, A_DEFFLOAT, 0);
    /* CLASS_MAINSIGNALIN's own offset takes a member of a null pointer */
    class_domainsignalin(binaural_class, (int)offsetof(t_binaural, signal_scalar));
    class_addmethod(binaural_class, (t_method)binaural_dsp, gensym("dsp"), A_CANT, 0);
    class_addmethod(binaural_class, (t_method)binaural_azimuth, gensym("azimuth"), A_FLOAT, 0);
    class_addmethod(binaural_class, (t_method)binaural_elevation, gensym("elevation"), A_FLOAT, 0);
    post("binaural~ %s: binaural filter with measured responses", BINAURAL_VERSION);
    post("    elevation: -40 to 90 degrees, azimuth: 360 degrees");
    post("    do not use a blocksize > 8192");
}
