/* The processor's own limits, measured on the calling thread's core: its
   clock, from a chain of dependent integer additions (one a cycle), and its
   peak of separate single-precision multiplies and adds. */
#ifndef VORN_ARITHMETIC_LIMIT_H
#define VORN_ARITHMETIC_LIMIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles per second over about the given time. */
double clock_rate(double seconds);

/* Multiply-adds per second (a multiply, then an add of its product, never
   fused) at the vector width of the instruction set ("avx512f", "avx" or
   "sse2"), over about the given time; 0 for another name. */
double peak_multiply_adds(const char *isa, double seconds);

/* Floats in one vector of that instruction set. */
int vector_floats(const char *isa);

#ifdef __cplusplus
}
#endif

#endif
