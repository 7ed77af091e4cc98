#pragma once

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A session to a system service. */
typedef struct Service {
    Handle session;
    u32 own_handle;
    u32 object_id;
    u16 pointer_buffer_size;
} Service;

NX_INLINE bool serviceIsActive(const Service* s) { return s->session != INVALID_HANDLE; }

/** Extra parts of a request; the commands here carry none. */
typedef struct SfDispatchParams {
    Handle target_session;
    u32 context;
    bool in_send_pid;
    u32 in_num_handles;
    const Handle* in_handles;
    u32 out_num_handles;
    Handle* out_handles;
} SfDispatchParams;

/**
 * Sends command @p request_id with raw input bytes to the service and reads
 * the raw output bytes of its reply. Returns the reply's result code.
 */
Result serviceDispatchImpl(Service* s, u32 request_id, const void* in_data, u32 in_data_size,
                           void* out_data, u32 out_data_size, SfDispatchParams disp);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define NX_SF_NO_PARAMS (SfDispatchParams{})
#else
#define NX_SF_NO_PARAMS ((SfDispatchParams){0})
#endif

#define serviceDispatch(s, id) serviceDispatchImpl((s), (id), NULL, 0, NULL, 0, NX_SF_NO_PARAMS)
#define serviceDispatchIn(s, id, in) \
    serviceDispatchImpl((s), (id), &(in), sizeof(in), NULL, 0, NX_SF_NO_PARAMS)
