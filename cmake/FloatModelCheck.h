/* Read by every C and C++ compile of the build, after the precompiled headers (CMakeLists.txt).
 *
 * Both flavours compute with SSE2: x87 evaluation (__FLT_EVAL_METHOD__ 2, the i686 default) would let the 32-bit
 * DLL round differently from the tests of the 64-bit build. The check is the preprocessor's only and adds no token. */
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error "build with -msse2 -mfpmath=sse: floating point must not use x87 precision"
#endif
