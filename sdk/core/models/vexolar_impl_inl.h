/*
 * Translates option codes, settings groups and raw frames into calls on the shared helper object,
 * its pipeline and the device. Option writes and reads enter through two switches, which pass the
 * longer cases to their own methods and unlisted codes to the base class. Changes of output depth
 * or trigger mode follow one sequence when the camera is started: stop the threads, change the
 * state, mark as started, reopen the camera. Most other settings are written without a stop, but
 * the output format and the worker setting are refused while the camera is started.
 */
#pragma once
// Bodies of VexolarImpl that are too long to read inside the class: the
// camera options, the raw FourCC and the frame processing hook.
#include "sdk/core/models/vexolar_impl.h"
#include "sdk/pipeline/demosaic.h"

template <class Device, class eSize>
uint32_t VexolarImpl<Device, eSize>::GetRawFourCC(int x, int y) {
  // The Bayer pattern repeats every two pixels, so the colour that comes first depends on the
  // offset. The phase is therefore moved to x, y before its FourCC is looked up.
  return vximpl::PhaseFourCC(BayerPhaseAt(BayerPhase(), x, y));
}

template <class Device, class eSize>
void VexolarImpl<Device, eSize>::ProcessRawFrame(void* data, int sample16, void* output, const RECT* region) {
  PLHlperBase& h = Helper();
  // The sample size passed with this frame picks the pipeline, not the helper's current depth
  // setting.
  PipelineRef p = sample16 ? h.Pipeline16() : h.Pipeline8();
  // A missing pipeline or buffer drops the frame silently, and the output is left as it was.
  if (!p || !data || !output) return;
  if (!region) {
    ImagePipeline::ProcessFrame(p, data, output, nullptr);
    return;
  }
  // The core hands a top-down rectangle; the pipeline counts rows from the
  // first raw row (the bottom image row).
  const int32_t H = p->frameHeight;
  // Flipping swaps the roles of top and bottom. With H = 1000, top 100 and bottom 300 become rows
  // 700 to 900, still 200 rows high; left and right stay as they are.
  const RegionRect r{region->left, H - region->bottom, region->right, H - region->top};
  ImagePipeline::ProcessFrame(p, data, output, &r);
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::Load(unsigned index) {
  // A group that changes the output depth rebuilds the pipeline, which
  // stops and restarts the streaming threads: not from one of them.
  if (OnOwnThread()) return RPC_E_WRONG_THREAD;
  PLHlperBase& h = Helper();
  if (!h.Pipeline()) return E_UNEXPECTED;
  if (index >= h.groups.Count()) return E_INVALIDARG;
  // Anything else (settings, speed, bin/skip, exposure) reaches the device
  // and the pipeline while the stream goes on, as the single setters do.
  const bool depthSwitch = (Flags() & VEXOLAR_FLAG_BITDEPTH_ANY) && h.GroupSwitchesBitDepth(index);
  bool wasStarted = depthSwitch && IsStarted();
  if (wasStarted) StopThreads();
  // Loading can overwrite both values, so they are saved here for the comparisons below.
  const uint16_t speedBefore = h.speed;
  const bool deepBefore = h.IsHighBitDepth();
  HRESULT hr = S_OK;
  if (h.LoadGroup(index) < 0) {
    // No early return here: a stream that was stopped above must still reach the restart at the
    // end.
    hr = E_FAIL;
  } else {
    bool speedSwitch = (Flags() & 0x6) != 0;
    // A Device type opts in by declaring this constant as true. The requires test lets types
    // without it compile, and the flags alone decide for them.
    if constexpr (requires { Device::kGroupLoadSpeedSwitch; })
      speedSwitch = speedSwitch || Device::kGroupLoadSpeedSwitch;
    if (speedSwitch && h.speed != speedBefore) ApplySpeed(h.speed, 1);
    const bool deepAfter = h.IsHighBitDepth();
    if ((Flags() & VEXOLAR_FLAG_BITDEPTH_ANY) && deepAfter != deepBefore) {
      // Covers a depth change that the prediction did not announce. The stream is still running
      // then, so it is stopped before the switch, and wasStarted is set so that it restarts below.
      if (!wasStarted && IsStarted()) {
        wasStarted = true;
        StopThreads();
      }
      h.SwitchBitDepth(deepAfter);
    }
  }
  if (wasStarted) {
    MarkStarted();
    const HRESULT restart = OpenCamera(false, false);
    // A failed restart takes precedence over the load result, including E_FAIL.
    if (FAILED(restart)) return restart;
  }
  return hr;
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::PutBitDepth(int value) {
  if (!(Flags() & VEXOLAR_FLAG_BITDEPTH_ANY)) return E_NOTIMPL;
  PLHlperBase& h = Helper();
  const bool deep = value != 0;
  // Asking for the current depth succeeds from any thread, because this test comes before the
  // thread check.
  if (deep == h.IsHighBitDepth()) return S_OK;
  // The switch joins the streaming threads: not from one of them.
  if (OnOwnThread()) return RPC_E_WRONG_THREAD;
  const bool wasStarted = IsStarted();
  if (wasStarted) StopThreads();
  h.SwitchBitDepth(deep);
  if (wasStarted) {
    MarkStarted();
    // If reopening fails, the caller gets that error, but the new depth stays set.
    return OpenCamera(false, false);
  }
  return S_OK;
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::PutTriggerMode(int value) {
  const uint32_t flags = Flags();
  if (value < 0 || value > 2) return E_INVALIDARG;
  // Mode 0 needs either trigger flag, mode 1 the software flag and mode 2 the external one. A
  // camera with only the external flag accepts 0 and 2 and answers E_NOTIMPL to 1.
  if (!(flags & (VEXOLAR_FLAG_TRIGGER_SOFTWARE | VEXOLAR_FLAG_TRIGGER_EXTERNAL))) return E_NOTIMPL;
  if (value == 1 && !(flags & VEXOLAR_FLAG_TRIGGER_SOFTWARE)) return E_NOTIMPL;
  if (value == 2 && !(flags & VEXOLAR_FLAG_TRIGGER_EXTERNAL)) return E_NOTIMPL;
  if (device_->triggerMode.load() == value) return S_FALSE;
  if (OnOwnThread()) return RPC_E_WRONG_THREAD;
  const bool wasStarted = IsStarted();
  if (wasStarted) StopThreads();
  CFrameRate::Reset();
  device_->triggerMode.store(static_cast<uint8_t>(value));
  PLHlperBase& h = Helper();
  // Video and trigger modes keep separate exposure times, and modes 1 and 2 share one. The time is
  // put back only when a registry path is set.
  if (!h.registryPath.empty()) h.PutExpoTime(value ? h.triggerModeTime : h.videoModeTime);
  if (wasStarted) {
    MarkStarted();
    device_->ModelOptionHook(VEXOLAR_OPTION_TRIGGER, value);
    return OpenCamera(false, false);
  }
  return S_OK;
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::PutDemosaicOption(uint32_t option, int value) {
  if (Mono()) return E_NOTIMPL;
  if (option == VEXOLAR_OPTION_DEMOSAIC_STILL && Model()->stillCount == 0) return E_NOTIMPL;
  // The cast covers both ends of the range: -1 becomes 4294967295 and fails the same test as 4.
  if (static_cast<uint32_t>(value) > 3) return E_INVALIDARG;
  PipelineRef p = Pipe();
  if (!p) return E_UNEXPECTED;
  switch (option) {
    case VEXOLAR_OPTION_DEMOSAIC:
      // The combined option reports S_FALSE only if both values already match; if just one
      // differs, both are written.
      if (p->videoDemosaic == value && p->stillDemosaic == value) return S_FALSE;
      p->videoDemosaic = p->stillDemosaic = value;
      return S_OK;
    case VEXOLAR_OPTION_DEMOSAIC_VIDEO:
      p->videoDemosaic = value;
      return S_OK;
    default:
      p->stillDemosaic = value;
      return S_OK;
  }
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::GetDemosaicOption(uint32_t option, int* value) {
  if (Mono()) return E_NOTIMPL;
  if (option == VEXOLAR_OPTION_DEMOSAIC_STILL && Model()->stillCount == 0) return E_NOTIMPL;
  PipelineRef p = Pipe();
  if (!p) return E_UNEXPECTED;
  switch (option) {
    case VEXOLAR_OPTION_DEMOSAIC:
      // One number cannot describe two different settings: video 1 with still 2 gives
      // E_INVALIDARG. A model without still sizes skips this test and reports the video value.
      if (Model()->stillCount > 0 && p->videoDemosaic != p->stillDemosaic) return E_INVALIDARG;
      *value = p->videoDemosaic;
      return S_OK;
    case VEXOLAR_OPTION_DEMOSAIC_VIDEO:
      *value = p->videoDemosaic;
      return S_OK;
    default:
      *value = p->stillDemosaic;
      return S_OK;
  }
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::put_Option(uint32_t option, int value) {
  PLHlperBase& h = Helper();
  switch (option) {
    case VEXOLAR_OPTION_PROCESSMODE:
      return put_ProcessMode(value);
    case VEXOLAR_OPTION_BITDEPTH:
      return PutBitDepth(value);
    case VEXOLAR_OPTION_FAN:
      return put_FanSpeed(value & 0xFFFF);
    case VEXOLAR_OPTION_TEC:
      return put_TecEnable(value != 0);
    case VEXOLAR_OPTION_LINEAR:
    case VEXOLAR_OPTION_CURVE: {
      // Both options are a single bit in the pipeline's stage mask, so they differ only in the bit
      // chosen.
      const uint8_t bit = option == VEXOLAR_OPTION_LINEAR ? kStageRawLut : kStageToneCurve;
      return vximpl::SetStageBit(h, bit, value != 0);
    }
    case VEXOLAR_OPTION_TRIGGER:
      return PutTriggerMode(value);
    case VEXOLAR_OPTION_RGB: {
      if (value < 0 || value > 4) return E_INVALIDARG;
      // This tests whether the camera can deliver high depth, not whether it is switched on.
      // GREY16 has to pass both this check and the mono check.
      const bool deep = (Flags() & VEXOLAR_FLAG_BITDEPTH_ANY) != 0;
      if ((value == VEXOLAR_FORMAT_RGB48 || value == VEXOLAR_FORMAT_GREY16) && !deep) return E_NOTIMPL;
      if ((value == VEXOLAR_FORMAT_GREY8 || value == VEXOLAR_FORMAT_GREY16) && !Mono()) return E_NOTIMPL;
      if (IsStarted()) return E_UNEXPECTED;
      h.outputFormat = static_cast<uint32_t>(value);
      return S_OK;
    }
    case VEXOLAR_OPTION_COLORMATIX: {
      // Reduced to 0 or 1 first, so that writing 5 over 1 counts as no change and the matrix is
      // not applied again.
      const uint8_t on = value ? 1 : 0;
      if (on != h.colorMatrixOn) {
        h.colorMatrixOn = on;
        h.ApplyColorMatrix();
      }
      return S_OK;
    }
    case VEXOLAR_OPTION_WBGAIN: {
      const uint8_t on = value ? 1 : 0;
      if (on != h.wbPresetOn) {
        h.wbPresetOn = on;
        h.ApplyWhiteBalancePreset();
      }
      return S_OK;
    }
    case VEXOLAR_OPTION_TECTARGET:
      return put_TecTarget(value);
    case VEXOLAR_OPTION_AGAIN: {
      PipelineRef p = Pipe();
      if (!p) return E_UNEXPECTED;
      // Stays in scope around the write to optionBits and ends when the case returns. The bit has
      // the opposite sense to the option: a non-zero value clears it, and get_Option inverts it
      // back.
      ImagePipeline::SettingsChange change(p.get());
      if (value)
        p->settings.optionBits &= ~kOptionKeepGain;
      else
        p->settings.optionBits |= kOptionKeepGain;
      return S_OK;
    }
    case VEXOLAR_OPTION_DEMOSAIC:
    case VEXOLAR_OPTION_DEMOSAIC_VIDEO:
    case VEXOLAR_OPTION_DEMOSAIC_STILL:
      return PutDemosaicOption(option, value);
    case VEXOLAR_OPTION_BLACKLEVEL:
      return h.PutBlackLevel(value);
    case VEXOLAR_OPTION_MULTITHREAD:
      if (IsStarted()) return E_UNEXPECTED;
      h.parallelWorkers = value ? 1 : 0;
      return S_OK;
    case VEXOLAR_OPTION_RAW_BLACKLEVEL:
      return h.PutRawBlackLevel(static_cast<uint32_t>(value));
    default:
      return BaseImpl::put_Option(option, value);
  }
}

template <class Device, class eSize>
HRESULT VexolarImpl<Device, eSize>::get_Option(uint32_t option, int* value) {
  if (!value) return E_POINTER;
  PLHlperBase& h = Helper();
  switch (option) {
    case VEXOLAR_OPTION_PROCESSMODE:
      return get_ProcessMode(value);
    case VEXOLAR_OPTION_BITDEPTH:
      *value = h.IsHighBitDepth() ? 1 : 0;
      return S_OK;
    case VEXOLAR_OPTION_FAN: {
      uint16_t s = 0;
      HRESULT hr = get_FanSpeed(&s);
      // The speed is read into a 16-bit local, so *value is written only on success.
      if (SUCCEEDED(hr)) *value = s;
      return hr;
    }
    case VEXOLAR_OPTION_TEC: {
      int on = 0;
      HRESULT hr = get_TecEnable(&on);
      if (SUCCEEDED(hr)) *value = on ? 1 : 0;
      return hr;
    }
    case VEXOLAR_OPTION_LINEAR:
    case VEXOLAR_OPTION_CURVE: {
      // Without a pipeline both stages read as 0 with S_OK, whereas the AGAIN and demosaic options
      // return E_UNEXPECTED.
      PipelineRef p = h.Pipeline();
      const uint8_t bit = option == VEXOLAR_OPTION_LINEAR ? kStageRawLut : kStageToneCurve;
      *value = (p && (p->settings.stageMask & bit)) ? 1 : 0;
      return S_OK;
    }
    case VEXOLAR_OPTION_TRIGGER:
      *value = device_->triggerMode.load();
      return S_OK;
    case VEXOLAR_OPTION_RGB:
      *value = static_cast<int>(h.outputFormat);
      return S_OK;
    case VEXOLAR_OPTION_COLORMATIX:
      *value = h.colorMatrixOn ? 1 : 0;
      return S_OK;
    case VEXOLAR_OPTION_WBGAIN:
      *value = h.wbPresetOn ? 1 : 0;
      return S_OK;
    case VEXOLAR_OPTION_TECTARGET:
      return get_TecTarget(value);
    case VEXOLAR_OPTION_AGAIN: {
      PipelineRef p = Pipe();
      if (!p) return E_UNEXPECTED;
      *value = (p->settings.optionBits & kOptionKeepGain) ? 0 : 1;
      return S_OK;
    }
    case VEXOLAR_OPTION_DEMOSAIC:
    case VEXOLAR_OPTION_DEMOSAIC_VIDEO:
    case VEXOLAR_OPTION_DEMOSAIC_STILL:
      return GetDemosaicOption(option, value);
    case VEXOLAR_OPTION_BLACKLEVEL:
      return h.GetBlackLevel(value);
    case VEXOLAR_OPTION_MULTITHREAD:
      *value = h.parallelWorkers ? 1 : 0;
      return S_OK;
    case VEXOLAR_OPTION_RAW_BLACKLEVEL:
      if (!(Flags() & VEXOLAR_FLAG_BLACKLEVEL)) return E_NOTIMPL;
      *value = h.blackLevel;
      return S_OK;
    default:
      return BaseImpl::get_Option(option, value);
  }
}
