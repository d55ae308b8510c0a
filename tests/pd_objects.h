/* Finds the objects of a class in an open patch. */
#ifndef VORN_PD_OBJECTS_H
#define VORN_PD_OBJECTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Up to max objects of the class in the patch's top level, in patch order;
   returns how many there are. */
int pd_find_objects(void *patch, const char *class_name, void **found, int max);

#ifdef __cplusplus
}
#endif

#endif
