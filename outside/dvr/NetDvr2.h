/*
 * Declares the C interface of a DVR client library. NETDVR_createDVR fills in a handle, which the
 * caller passes to the calls that act on that connection, with a filled structure for login,
 * camera movement, search or playback by time. Answers come back through output parameters, while
 * pictures, raw stream data and events arrive through callbacks. The packed structures have fixed
 * byte layouts, checked at the end when compiled as C++.
 */
#pragma once
/* Second DVR family: connection, decoding to planar YUV 4:2:0 pictures
   (format 6: luma, then the Cr plane, then the Cb plane), playback by time.
   Every function returns 0 on success. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NETDVR_EXPORT __attribute__((visibility("default")))

typedef uint32_t NETDVR_HANDLE;

/* Because success is 0, a result tested as a plain condition is true on failure. */
#define NETDVR_ERR_FAILED 1
#define NETDVR_ERR_NO_DEVICE 2
#define NETDVR_ERR_LOGIN 3
#define NETDVR_ERR_NOT_CONNECTED 4
#define NETDVR_PICTURE_FORMAT_YV12 6
#define NETDVR_PAGE_SIZE 24

#pragma pack(push, 1)
typedef struct {
    /* Twelve bytes with no length beside them, so a twelve-character name leaves no room for a
       terminating zero. */
    char user[12];
    char password[12];
    uint8_t reserved[22];
} NetDvrLogin;

typedef struct {
    uint8_t channel;
    uint8_t command;
    uint8_t reserved[6];
} NetDvrPtzCommand;

typedef struct {
    uint16_t channelMask;
    uint16_t kind; /* 16 */
    uint32_t startTime; /* local wall-clock seconds */
    uint32_t endTime;
    /* Selects the page: with a page size of 24 and 50 matches, the pages start at entries 1, 25
       and 49, the last holding two. */
    uint16_t firstEntry; /* 1-based */
    uint16_t pageSize;
} NetDvrSearchQuery;

/* Packing matters here: kind follows the one-byte channel at offset 1, giving 1 + 2 + 4 + 4 = 11
   bytes, where normal alignment would give 12. */
typedef struct {
    uint8_t channel;
    uint16_t kind; /* 16 */
    uint32_t startTime;
    uint32_t endTime;
} NetDvrTimePlayQuery;
#pragma pack(pop)

/* Declared after the packing ends, so it has the platform's normal padding and must not be treated
   as a byte image like the structures above. */
typedef struct NetDvrRecordEntry {
    uint16_t channel;
    uint32_t startTime; /* local wall-clock seconds */
    uint32_t endTime;
    uint32_t size;
    struct NetDvrRecordEntry* next;
} NetDvrRecordEntry;

typedef struct {
    uint16_t total; /* files matching the whole query */
    uint16_t count; /* entries in this answer (at most a page) */
    NetDvrRecordEntry* first;
} NetDvrSearchResult;

typedef struct {
    uint8_t type; /* 6 */
    /* No stride or length is given, so plane positions follow from width and height: for 352 by
       288, luma takes 101376 bytes, Cr starts there and Cb starts at 126720. CPcmH264Decoder
       stores Cb before Cr, so its chroma planes must be swapped to fit this order. */
    uint8_t* data; /* luma, Cr, Cb planes */
    uint16_t width;
    uint16_t height;
} NetDvrPicture;

typedef void (*NETDVR_PICTURE_CALLBACK)(NetDvrPicture* picture, void* context);
/* Unlike the other callbacks, this one gets no context pointer, so a receiver has to find its own
   object by the channel number. */
typedef void (*NETDVR_RECEIVER_CALLBACK)(void* data, int length, int channel);
typedef void (*NETDVR_CONNLOST_CALLBACK)(void* context);
typedef void (*NETDVR_PLAYOVER_CALLBACK)(void* context);
typedef void (*NETDVR_PROGRESS_CALLBACK)(uint32_t current, uint32_t total, void* context);

/* Array parameters decay to pointers, so the compiler does not enforce these sizes: the caller
   must supply buffers of at least 135 and 389 bytes. */
#define NETDVR_DEVICE_INFO_SIZE 135
#define NETDVR_NETWORK_PARAMS_SIZE 389

NETDVR_EXPORT int NETDVR_startup(void* context);
NETDVR_EXPORT int NETDVR_createDVR(NETDVR_HANDLE* handle, uint32_t address, uint16_t port);
NETDVR_EXPORT int NETDVR_destroyDVR(NETDVR_HANDLE handle);
NETDVR_EXPORT int NETDVR_loginServer(NETDVR_HANDLE handle, const NetDvrLogin* login);
NETDVR_EXPORT int NETDVR_GetDeviceInfo(NETDVR_HANDLE handle, uint8_t info[NETDVR_DEVICE_INFO_SIZE]);
NETDVR_EXPORT int NETDVR_getNetworkParams(NETDVR_HANDLE handle, uint8_t params[NETDVR_NETWORK_PARAMS_SIZE]);
NETDVR_EXPORT int NETDVR_openVideoReciever(NETDVR_HANDLE h, int channel, NETDVR_RECEIVER_CALLBACK cb, int ch2);
NETDVR_EXPORT int NETDVR_openSubVideoReciever(NETDVR_HANDLE h, int channel, NETDVR_RECEIVER_CALLBACK cb, int ch2);
NETDVR_EXPORT int NETDVR_openAudioReciever(NETDVR_HANDLE h, int channel, NETDVR_RECEIVER_CALLBACK cb, int ch2);
NETDVR_EXPORT int NETDVR_createVideoDecoder(NETDVR_HANDLE h, int channel, NETDVR_PICTURE_CALLBACK cb, void* context);
NETDVR_EXPORT int NETDVR_createSubVideoDecoder(NETDVR_HANDLE h, int channel, NETDVR_PICTURE_CALLBACK cb, void* context);
NETDVR_EXPORT int NETDVR_setDecoderFMT(NETDVR_HANDLE h, int channel, int format);
NETDVR_EXPORT int NETDVR_setSubDecoderFMT(NETDVR_HANDLE h, int channel, int format);
NETDVR_EXPORT int NETDVR_startVideoSend(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_startSubVideoSend(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_stopVideoSend(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_destroyVideoDecoder(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_closeVideoReciever(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_closeAudioReciever(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_startAudioSend(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_stopAudioSend(NETDVR_HANDLE h, int channel);
NETDVR_EXPORT int NETDVR_mutePreViewAudio(NETDVR_HANDLE h, int channel, int on);
NETDVR_EXPORT int NETDVR_regCBMsgConnLost(NETDVR_HANDLE h, NETDVR_CONNLOST_CALLBACK cb, void* context);
NETDVR_EXPORT int NETDVR_PtzControl(NETDVR_HANDLE h, const NetDvrPtzCommand* command);
NETDVR_EXPORT int NETDVR_SetYTPresetPoint(NETDVR_HANDLE h, int channel, int preset, int action);
NETDVR_EXPORT int NETDVR_startYuntaiCruise(NETDVR_HANDLE h, int channel, int path);
NETDVR_EXPORT int NETDVR_stopYuntaiCruise(NETDVR_HANDLE h, int channel, int path);
NETDVR_EXPORT int NETDVR_snapshot(NETDVR_HANDLE h, int channel, const char* folder, const char* name);
NETDVR_EXPORT int NETDVR_Subsnapshot(NETDVR_HANDLE h, int channel, const char* folder, const char* name);
NETDVR_EXPORT int NETDVR_recFilesSearch(NETDVR_HANDLE h, const NetDvrSearchQuery* query, NetDvrSearchResult* result);
NETDVR_EXPORT int NETDVR_recFilesSearchClean(NetDvrSearchResult* result);
NETDVR_EXPORT int NETDVR_openPlayCBReciever(NETDVR_HANDLE h, int r, NETDVR_PICTURE_CALLBACK cb, void* context);
NETDVR_EXPORT int NETDVR_setPlayCBDecoderFMT(NETDVR_HANDLE h, int r, int format);
NETDVR_EXPORT int NETDVR_regCBMsgPlayOver(NETDVR_HANDLE h, int r, NETDVR_PLAYOVER_CALLBACK cb, void* context);
NETDVR_EXPORT int NETDVR_regCBMsgProgress(NETDVR_HANDLE h, int r, NETDVR_PROGRESS_CALLBACK cb, void* context);
NETDVR_EXPORT int NETDVR_startTimePlay(NETDVR_HANDLE h, int r, const NetDvrTimePlayQuery* query);
NETDVR_EXPORT int NETDVR_playProgress(NETDVR_HANDLE h, int r, int on);
NETDVR_EXPORT int NETDVR_stopTimePlay(NETDVR_HANDLE h, int r);
NETDVR_EXPORT int NETDVR_closePlayCBReciever(NETDVR_HANDLE h, int r);
NETDVR_EXPORT int NETDVR_pausePlay(NETDVR_HANDLE h, int r);
NETDVR_EXPORT int NETDVR_resumePlay(NETDVR_HANDLE h, int r);
NETDVR_EXPORT int NETDVR_singleFramePlay(NETDVR_HANDLE h, int r);
NETDVR_EXPORT int NETDVR_setPlayRate(NETDVR_HANDLE h, int r, int rate);
NETDVR_EXPORT int NETDVR_playMute(NETDVR_HANDLE h, int r, int on);

#ifdef __cplusplus
}
/* A changed field size in a packed structure stops the build here. For the login, 12 + 12 + 22 =
   46. */
static_assert(sizeof(NetDvrLogin) == 46);
static_assert(sizeof(NetDvrPtzCommand) == 8);
static_assert(sizeof(NetDvrSearchQuery) == 16);
static_assert(sizeof(NetDvrTimePlayQuery) == 11);
#endif
