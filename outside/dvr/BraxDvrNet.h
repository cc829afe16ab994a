/*
 * Declares a C interface for working with a recorder through a handle: opening a device yields the
 * handle, the other calls take it, and closing ends its streams and download. Live and file data
 * arrive through callbacks on the library's threads, so a callback should be set before its stream
 * or download is started, or the first data is lost. Search and configuration results are pointers
 * into memory the library keeps per handle, and must be copied before the same call is repeated or
 * the handle is closed.
 */
#pragma once
/* Connection library of the first DVR family: login, live stream, state,
   PTZ, record search and download. Handles are opaque 32-bit values; 0 is
   success for every function returning int unless said otherwise. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRAX_EXPORT __attribute__((visibility("default")))

typedef uint32_t HI_HANDLE;

/* These values exceed the positive range of a 32-bit int, so functions returning int deliver them
   as negative numbers: HI_ERR_NO_DEVICE comes back as -2131755003. Test for a result other than 0
   rather than for one above 0. */
#define HI_ERR_OTHER_USER_CONFIGURING 0x80F00003
#define HI_ERR_ALREADY_STARTED 0x80F00004
#define HI_ERR_FAILED 0x80F00001
#define HI_ERR_BAD_ARGUMENT 0x80F00002
#define HI_ERR_NO_DEVICE 0x80F00005

/* Device kind whose channels share one stream. */
#define HI_DEVICE_KIND_SHARED_STREAM 0x1000102

/* Live data: length > 0 a piece of the channel's stream, < 0 the stream is lost. */
typedef void (*HI_REALDATA_CALLBACK)(HI_HANDLE device, int channel, int dataType,
                                     unsigned char* data, int length, void* context);

typedef struct {
    int32_t action;
    int32_t value;
    int32_t reserved[3];
} HI_PTZ_ACTION;

/* Passed by value as seven single bytes without padding. Its month starts at 1, unlike the month
   in HI_SEARCH_TIME. */
typedef struct {
    uint8_t year;  /* year - 2000 */
    uint8_t month; /* 1..12 */
    uint8_t reserved[5];
} HI_DATE7;

/* Uses the field order and counting of the C struct tm: March 2024 is month 2 and year 124, while
   HI_DATE7 writes it as month 3 and year 24. */
typedef struct {
    int32_t second, minute, hour, day, month /* 0..11 */, year /* - 1900 */;
    int32_t weekDay, yearDay, daylight;
} HI_SEARCH_TIME;

typedef struct {
    uint32_t size;
    uint32_t value;
    uint32_t reserved;
    char name[128];
    uint8_t startHour, startMinute, startSecond;
    uint8_t endHour, endMinute, endSecond;
    /* Brings the 146 bytes before it to 148, a multiple of the 4-byte alignment, so entries follow
       each other in the array without hidden padding. */
    uint8_t pad[2];
} HI_SEARCH_ENTRY;

typedef struct {
    int32_t count;
    HI_SEARCH_ENTRY* entries; /* owned by the library until the next search */
} HI_SEARCH_RESULT;

/* A length of 0 carries no data and only reports the file's size in total. In data records total
   is the size of the whole file, not what remains. */
typedef struct {
    int32_t length; /* -1: an event */
    int32_t total;  /* with length -1: -3 the transfer ended */
    unsigned char* data;
} HI_DOWNLOAD_DATA;

typedef void (*HI_FILEDATA_CALLBACK)(void* context, HI_DOWNLOAD_DATA* record);

typedef struct {
    uint32_t reserved0;
    uint32_t size; /* out */
    uint32_t reserved1;
    unsigned char* data; /* out; owned by the library */
} HI_CONFIG_QUERY;

#define HI_CONFIG_SIZE 8408
#define HI_SYSTEM_ATTR_SIZE 52

/* Returns 0 on failure, the reverse of the functions that return int. */
BRAX_EXPORT HI_HANDLE HI_DVR_NET_Open_Device(const char* host, int port, int port2, const char* user,
                                             const char* password, uint32_t* deviceKind,
                                             uint32_t* modelCode, uint32_t* third, int reserved,
                                             const char* relayHost, int relayPort, int useRelay);
BRAX_EXPORT int HI_DVR_NET_Close_Device(HI_HANDLE handle);
BRAX_EXPORT int HI_DVR_NET_SetTransfer(HI_HANDLE handle, const char* text, long value);
BRAX_EXPORT int HI_DVR_NET_SetRealDataCallBack(HI_HANDLE handle, int channel, void* context,
                                               HI_REALDATA_CALLBACK callback);
BRAX_EXPORT int HI_DVR_NET_StartRealAV(HI_HANDLE handle, int one, int channel, int r1, int r2,
                                       int r3, int streamArgument, const char* user,
                                       const char* password);
BRAX_EXPORT int HI_DVR_NET_StopRealAV(HI_HANDLE handle, int channel);
BRAX_EXPORT int HI_DVR_NET_OpenStreamSound(HI_HANDLE handle, int channel);
BRAX_EXPORT int HI_DVR_NET_PZTAction(HI_HANDLE handle, HI_PTZ_ACTION* action, int channel, int reserved);
BRAX_EXPORT int HI_DVR_NET_GetState(HI_HANDLE handle, uint8_t state[8]);
BRAX_EXPORT int HI_DVR_NET_GetVideoFileCalendar(HI_HANDLE handle, HI_DATE7 date, int reserved,
                                                uint32_t* dayMask);
BRAX_EXPORT int HI_DVR_NET_SearchAVFileList(HI_HANDLE handle, uint32_t channelMask,
                                            HI_SEARCH_TIME* start, HI_SEARCH_TIME* end, int r1,
                                            int r2, int kind, HI_SEARCH_RESULT* result);
BRAX_EXPORT int HI_DVR_NET_SetFileDataCallBackVMS(HI_HANDLE handle, void* context,
                                                  HI_FILEDATA_CALLBACK callback);
BRAX_EXPORT int HI_DVR_NET_VodDownloadClipVMS(HI_HANDLE handle, const char* fileName, int r1, int r2,
                                              int r3, uint32_t startOffset);
BRAX_EXPORT int HI_DVR_NET_StopDownLoadVideoFile(HI_HANDLE handle);
BRAX_EXPORT int HI_DVR_NET_GetAllConfigParaEx(HI_HANDLE handle, HI_CONFIG_QUERY* query);
BRAX_EXPORT int HI_SRDK_SYS_GetSystemAttr(HI_HANDLE handle, uint8_t attributes[HI_SYSTEM_ATTR_SIZE]);

#ifdef __cplusplus
}
/* These checks fix the binary layout that callers and library must share; changing a field's type
   or order breaks the build here instead of shifting data at run time. */
static_assert(sizeof(HI_PTZ_ACTION) == 20);
static_assert(sizeof(HI_DATE7) == 7);
static_assert(sizeof(HI_SEARCH_TIME) == 36);
static_assert(sizeof(HI_SEARCH_ENTRY) == 148);
static_assert(offsetof(HI_SEARCH_ENTRY, name) == 12);
static_assert(offsetof(HI_SEARCH_ENTRY, startHour) == 140);
#endif
