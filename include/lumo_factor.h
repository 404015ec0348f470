/* Lumo Factor: the C interface.
 *
 * A host creates an engine, loads one dataset into it as an Arrow C stream,
 * runs requests against it (factor values, IC analyses) that return Arrow C
 * streams, reads the engine's last error text after a failed call, and finally
 * disposes the engine. Every request takes one UTF-8 JSON object.
 *
 * Status codes: 0 success, 1 invalid request, 3 invalid input data, 5 other
 * failure. Result streams belong to the host until it passes them to
 * lf_release_array_stream.
 *
 * Threads:
 * - One call at a time per engine: the host does not call two functions with
 *   the same handle at once (lf_get_last_error and lf_dispose_engine count).
 * - Engines are independent: calls on different engines may run at the same
 *   time on different threads, and any thread may call any function.
 * - The text returned by lf_get_last_error stays valid until the next call on
 *   that engine or its disposal; a host that needs it longer copies it.
 * - A result stream is independent of its engine: it may be read on any thread,
 *   also after the engine loaded other data or was disposed, but one stream is
 *   read by one thread at a time.
 * - lf_get_abi_version, lf_get_build_info, lf_create_engine and
 *   lf_release_array_stream (on a stream no other thread is reading) may be
 *   called from any thread at any time.
 */
#ifndef LUMO_FACTOR_H
#define LUMO_FACTOR_H

#include <stdint.h>

#if defined(LUMO_FACTOR_BUILDING)
#define LF_API __attribute__((visibility("default")))
#else
#define LF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE
#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE
struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary;
  void (*release)(struct ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};
#endif /* ARROW_C_DATA_INTERFACE */

struct ArrowArrayStream {
  int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
  int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
  const char* (*get_last_error)(struct ArrowArrayStream*);
  void (*release)(struct ArrowArrayStream*);
  void* private_data;
};
#endif /* ARROW_C_STREAM_INTERFACE */

/* Always 3. */
LF_API int32_t lf_get_abi_version(void);
/* "Lumo.Factor.Native/<version>", owned by the library, the same pointer on every call. */
LF_API const char* lf_get_build_info(void);

/* A new engine's handle (1, 2, 3, ... never reused); 0 when none could be made:
 * no memory for it, or the threads that requests share could not start (the
 * first engine starts them). */
LF_API int64_t lf_create_engine(void);
/* 0 when the engine was disposed, 1 for handle 0 or an unknown handle. */
LF_API int32_t lf_dispose_engine(int64_t handle);
/* The engine's last error text ("" after a success); NULL for an unknown handle. */
LF_API const char* lf_get_last_error(int64_t handle);

/* Loads the dataset; takes the stream over once its schema was read. */
LF_API int32_t lf_load_data(int64_t handle, struct ArrowArrayStream* input, const char* configJson);
LF_API int32_t lf_compute_factors(int64_t handle, const char* configJson, struct ArrowArrayStream** out);
LF_API int32_t lf_analyze_ic_atomic(int64_t handle, const char* configJson, struct ArrowArrayStream** out);
LF_API int32_t lf_analyze_ic_summary(int64_t handle, const char* configJson, struct ArrowArrayStream** out);
LF_API int32_t lf_compute_ic_summary(int64_t handle, const char* configJson, struct ArrowArrayStream** out);
/* Releases (when not yet released) and frees a result stream; NULL does nothing. */
LF_API void lf_release_array_stream(struct ArrowArrayStream* stream);

#ifdef __cplusplus
}
#endif

#endif /* LUMO_FACTOR_H */
