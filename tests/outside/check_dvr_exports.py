#!/usr/bin/env python3
"""Checks with nm -D that the DVR SDK stand-ins export every function the DVR
control library calls, each from the library it belongs to."""
import subprocess
import sys

EXPECTED = {
    "BraxDvrNet": """HI_DVR_NET_Open_Device HI_DVR_NET_Close_Device HI_DVR_NET_SetTransfer
        HI_DVR_NET_SetRealDataCallBack HI_DVR_NET_StartRealAV HI_DVR_NET_StopRealAV
        HI_DVR_NET_OpenStreamSound HI_DVR_NET_PZTAction HI_DVR_NET_GetState
        HI_DVR_NET_GetVideoFileCalendar HI_DVR_NET_SearchAVFileList HI_DVR_NET_SetFileDataCallBackVMS
        HI_DVR_NET_VodDownloadClipVMS HI_DVR_NET_StopDownLoadVideoFile HI_DVR_NET_GetAllConfigParaEx
        HI_SRDK_SYS_GetSystemAttr""",
    "BraxDvrMedia": """HI_DVR_MEDIA_OpenDecoder HI_DVR_MEDIA_OpenFileDecoderRP3 HI_DVR_MEDIA_SetFileLengthRP3
        HI_DVR_MEDIA_StartPlay HI_DVR_MEDIA_StopPlay HI_DVR_MEDIA_CloseDecoder HI_DVR_MEDIA_InputDataToDecoder
        HI_DVR_MEDIA_OpenSound HI_DVR_MEDIA_CloseSound HI_DVR_MEDIA_SetMute HI_DVR_MEDIA_SetState
        HI_DVR_MEDIA_CaptureVideoImage HI_DVR_MEDIA_RegistFilePlayInfoCallBack HI_DVR_MEDIA_PCPause
        HI_DVR_MEDIA_PCSetRate HI_DVR_MEDIA_PCNextFrame HI_DVR_MEDIA_PCSetPos HI_VOICE_DecReset
        HI_VOICE_DecodeFrame""",
    "NetDvr2": """NETDVR_startup NETDVR_createDVR NETDVR_destroyDVR NETDVR_loginServer NETDVR_GetDeviceInfo
        NETDVR_getNetworkParams NETDVR_openVideoReciever NETDVR_openSubVideoReciever NETDVR_openAudioReciever
        NETDVR_createVideoDecoder NETDVR_createSubVideoDecoder NETDVR_setDecoderFMT NETDVR_setSubDecoderFMT
        NETDVR_startVideoSend NETDVR_startSubVideoSend NETDVR_stopVideoSend NETDVR_destroyVideoDecoder
        NETDVR_closeVideoReciever NETDVR_closeAudioReciever NETDVR_startAudioSend NETDVR_stopAudioSend
        NETDVR_mutePreViewAudio NETDVR_regCBMsgConnLost NETDVR_PtzControl NETDVR_SetYTPresetPoint
        NETDVR_startYuntaiCruise NETDVR_stopYuntaiCruise NETDVR_snapshot NETDVR_Subsnapshot
        NETDVR_recFilesSearch NETDVR_recFilesSearchClean NETDVR_openPlayCBReciever NETDVR_setPlayCBDecoderFMT
        NETDVR_regCBMsgPlayOver NETDVR_regCBMsgProgress NETDVR_startTimePlay NETDVR_playProgress
        NETDVR_stopTimePlay NETDVR_closePlayCBReciever NETDVR_pausePlay NETDVR_resumePlay
        NETDVR_singleFramePlay NETDVR_setPlayRate NETDVR_playMute""",
}


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.split() and line.split()[-2] in ("T", "W")}


def main():
    failures = 0
    for path in sys.argv[1:]:
        name = next(n for n in EXPECTED if f"lib{n}.so" in path)
        names = exported(path)
        missing = sorted(set(EXPECTED[name].split()) - names)
        print(f"{name}: {len(EXPECTED[name].split())} functions, missing {missing or 'none'}")
        failures += len(missing)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
