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

NX_INLINE bool serviceIsActive(Service* s) { return s->session != INVALID_HANDLE; }

/* The extra parts a request can carry: buffers, handles and objects. The commands the program sends
 * carry none, so the simulated services never read them. */
typedef struct SfBufferAttrs {
    u32 attr0;
    u32 attr1;
    u32 attr2;
    u32 attr3;
    u32 attr4;
    u32 attr5;
    u32 attr6;
    u32 attr7;
} SfBufferAttrs;

typedef struct SfBuffer {
    const void* ptr;
    size_t size;
} SfBuffer;

typedef enum SfOutHandleAttr {
    SfOutHandleAttr_None = 0,
    SfOutHandleAttr_HipcCopy = 1,
    SfOutHandleAttr_HipcMove = 2,
} SfOutHandleAttr;

typedef struct SfOutHandleAttrs {
    SfOutHandleAttr attr0;
    SfOutHandleAttr attr1;
    SfOutHandleAttr attr2;
    SfOutHandleAttr attr3;
    SfOutHandleAttr attr4;
    SfOutHandleAttr attr5;
    SfOutHandleAttr attr6;
    SfOutHandleAttr attr7;
} SfOutHandleAttrs;

typedef struct SfDispatchParams {
    Handle target_session;
    u32 context;

    SfBufferAttrs buffer_attrs;
    SfBuffer buffers[8];

    bool in_send_pid;

    u32 in_num_objects;
    const Service* in_objects[8];

    u32 in_num_handles;
    Handle in_handles[8];

    u32 out_num_objects;
    Service* out_objects;

    SfOutHandleAttrs out_handle_attrs;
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
