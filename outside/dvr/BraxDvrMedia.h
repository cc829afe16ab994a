#pragma once
/* Decoding and display of the first DVR family's streams and files, and the
   voice decoder of its audio frames. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRAX_EXPORT __attribute__((visibility("default")))

typedef uint32_t HI_DECODER;

#define HI_CAPTURE_BUFFER_SIZE 1658881
#define HI_EVENT_PLAY_PROGRESS 0x20000002
#define HI_EVENT_DATA_START 0x20000019

typedef struct {
    uint32_t event;
    uint32_t value;
} HI_PLAY_INFO;

typedef void (*HI_PLAYINFO_CALLBACK)(void* context, HI_PLAY_INFO* info);

/* window: address of a platform::WindowId value (64-bit). */
BRAX_EXPORT HI_DECODER HI_DVR_MEDIA_OpenDecoder(uint32_t deviceKind, uint32_t modelCode, int one,
                                                int publicAddress);
BRAX_EXPORT HI_DECODER HI_DVR_MEDIA_OpenFileDecoderRP3(const char* path, const char* path2);
BRAX_EXPORT int HI_DVR_MEDIA_SetFileLengthRP3(HI_DECODER decoder, uint32_t length, const char* name);
BRAX_EXPORT int HI_DVR_MEDIA_StartPlay(HI_DECODER decoder, const uint64_t* window, int one,
                                       const int32_t* channel, int one2, int reserved);
BRAX_EXPORT int HI_DVR_MEDIA_StopPlay(HI_DECODER decoder, int channel);
BRAX_EXPORT int HI_DVR_MEDIA_CloseDecoder(HI_DECODER decoder);
BRAX_EXPORT int HI_DVR_MEDIA_InputDataToDecoder(HI_DECODER decoder, int reserved,
                                                const unsigned char* data, int length);
BRAX_EXPORT int HI_DVR_MEDIA_OpenSound(HI_DECODER decoder, int channel);
BRAX_EXPORT int HI_DVR_MEDIA_CloseSound(HI_DECODER decoder, int channel);
BRAX_EXPORT int HI_DVR_MEDIA_SetMute(HI_DECODER decoder, int channel, int mute);
BRAX_EXPORT int HI_DVR_MEDIA_SetState(HI_DECODER decoder, int channel, int state);
BRAX_EXPORT int HI_DVR_MEDIA_CaptureVideoImage(HI_DECODER decoder, int channel, unsigned char* buffer,
                                               int* width, int* height, int one);
BRAX_EXPORT int HI_DVR_MEDIA_RegistFilePlayInfoCallBack(HI_DECODER decoder, void* context,
                                                        HI_PLAYINFO_CALLBACK callback);
BRAX_EXPORT int HI_DVR_MEDIA_PCPause(HI_DECODER decoder, int pause);
BRAX_EXPORT int HI_DVR_MEDIA_PCSetRate(HI_DECODER decoder, int rate);
BRAX_EXPORT int HI_DVR_MEDIA_PCNextFrame(HI_DECODER decoder);
BRAX_EXPORT int HI_DVR_MEDIA_PCSetPos(HI_DECODER decoder, uint32_t offset, int r1, int r2, int r3);

/* Voice frames: a 4-byte head {0, 1, samples / 2, 0} then one coded byte per
   sample. Codec 3 is G.711 mu-law. Returns 0 on success; the input length
   bounds what is read (a frame claiming more is refused). */
#define HI_VOICE_CODEC_MULAW 3
typedef struct {
    uint8_t bytes[16];
} HI_VOICE_STATE;
BRAX_EXPORT int HI_VOICE_DecReset(HI_VOICE_STATE* state, int codec);
BRAX_EXPORT int HI_VOICE_DecodeFrame(HI_VOICE_STATE* state, const unsigned char* input,
                                     int inputLength, int16_t* output, int* sampleCount);

#ifdef __cplusplus
}
static_assert(sizeof(HI_VOICE_STATE) == 16);
static_assert(sizeof(HI_PLAY_INFO) == 8);
#endif
