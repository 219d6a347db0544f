/*
 * Runs picture operations on the image in the caller's slot and turns each success into one
 * labelled step. Three roads lead there: preview dialogs that commit after OK, direct runs that
 * hand RunDirect an engine call and a label maker, and the Binary and Range dialogs, whose
 * callbacks preview from a private copy. The slot is passed by address because an operation may
 * put another block in it, so code that needs the picture after a call reads the slot again.
 * Choices made in a dialog are copied out before the engine runs.
 */
#include "app/process/ui/pd_entries.h"

#include <wx/msgdlg.h>

#include <string>

#include "app/process/dialogs/adjust_logic.h"
#include "app/process/dialogs/pddll_settings.h"
#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/colour_quantize.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"
#include "app/process/engine/range.h"
#include "app/process/engine/threshold.h"
#include "app/process/ui/adjust_dialogs.h"
#include "app/process/ui/chooser_dialogs.h"
#include "app/process/ui/range_dialog.h"
#include "app/process/ui/threshold_dialog.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

std::string Tr(const char* key) { return lirrak_string(key); }

// The preview dialogs end the same way: a step after OK.
int RunPreviewDialog(CPreviewDialog& dialog, const std::string& label) {
  // The label is finished before the dialog opens, so this helper suits only steps whose name does
  // not depend on what the user picks. PdGamma has the chosen value in its label and therefore
  // spells out the same sequence itself.
  if (dialog.ShowModal() != wxID_OK) return 0;
  dialog.Preview().Commit(label);
  return 1;
}

// Takes the bit count from either header form. The core header has 16-bit fields, so index 5 of a
// uint16_t view is byte offset 10; reading biBitCount there would look at the wrong place.
int BitCountOf(const PackedDib* d) {
  // A 12-byte core header keeps its count at offset 10.
  if (d->biSize == 12) return reinterpret_cast<const uint16_t*>(d)[5];
  return d->biBitCount;
}

}  // namespace

int PdBrightnessContrast(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CAdjustBCDlg dialog(parent, slot, host);
  return RunPreviewDialog(dialog, Tr("ids_pddll_bcadj"));
}

int PdAdjustColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CAdjustColorDlg dialog(parent, slot, host);
  return RunPreviewDialog(dialog, Tr("ids_pddll_coloradj"));
}

int PdAdjustHms(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CAdjustHmsDlg dialog(parent, slot, host);
  return RunPreviewDialog(dialog, Tr("ids_pddll_hmsadj"));
}

int PdGamma(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CAdjustGammaDlg dialog(parent, slot, host);
  if (dialog.ShowModal() != wxID_OK) return 0;
  // The label is built only now, because dialog.gamma holds the user's value once the dialog has
  // ended with OK.
  dialog.Preview().Commit(GammaLabel(Tr("ids_pddll_gammaadj"), dialog.gamma));
  return 1;
}

int PdAutoLevel(PackedDib** slot, const PreviewHost& host) {
  // The settings are in hundredths of a percent, and the engine takes fractions of the whole. The
  // default 50 gives 50 / 10000 = 0.005 for the low end and 1 - 0.005 = 0.995 for the high end.
  int low = 50, high = 50;
  ReadPddllSetting("Adjust", "low_level", &low, 50);
  ReadPddllSetting("Adjust", "high_level", &high, 50);
  return RunDirect(
      slot, host, [&](PackedDib** s) { return DibAutoLevel(*s, low / 10000.0, 1.0 - high / 10000.0); },
      [] { return Tr("ids_pddll_autolevel"); });
}

int PdAutoContrast(PackedDib** slot, const PreviewHost& host) {
  // Same units as in PdAutoLevel, but stored under separate keys, so the two commands can clip
  // differently.
  int low = 50, high = 50;
  ReadPddllSetting("Adjust", "low_contrast", &low, 50);
  ReadPddllSetting("Adjust", "high_contrast", &high, 50);
  return RunDirect(
      slot, host, [&](PackedDib** s) { return DibAutoContrast(*s, low / 10000.0, 1.0 - high / 10000.0); },
      [] { return Tr("ids_pddll_autocontrast"); });
}

int PdColorQuantize(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CClrQuantDlg dialog(parent, BitCountOf(*slot));
  if (dialog.ShowModal() != wxID_OK) return 0;
  // Copied by value into both lambdas, so the engine call and the label use the same number.
  const int bits = dialog.bitCount;
  return RunDirect(
      slot, host, [bits](PackedDib** s) { return DibColorQuantize(s, bits); },
      [bits] { return FormatWithOneInteger(Tr("ids_pddll_colorquantize"), bits); });
}

int PdFilterColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CColorDlg dialog(parent);
  if (dialog.ShowModal() != wxID_OK) return 0;
  const int channel = dialog.channel;
  return RunDirect(
      slot, host, [channel](PackedDib** s) { return DibFilterColor(*s, channel); },
      [channel] { return TextColonText(Tr("ids_pddll_filtercolor"), Tr(ChannelKey(channel))); });
}

int PdExtractColor(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  CColorDlg dialog(parent);
  if (dialog.ShowModal() != wxID_OK) return 0;
  const int channel = dialog.channel;
  // The engine answers 0 both for a refusal and for a 24-bit picture it
  // replaced by its channel: only a picture that changed gets a step.
  return RunDirect(
      slot, host,
      [channel](PackedDib** s) {
        // The address is noted before the call because DibExtractColor can put a different block
        // in the slot. The lambda then gives RunDirect a plain 1 or 0 in place of the engine's
        // ambiguous answer.
        const PackedDib* before = *s;
        const int r = DibExtractColor(s, channel);
        return ExtractSucceeded(r, before, *s) ? 1 : 0;
      },
      [channel] { return TextColonText(Tr("ids_pddll_extractcolor"), Tr(ChannelKey(channel))); });
}

int PdRotate(PackedDib** slot, const PreviewHost& host, int angle, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  // Right angles need no question: they go straight to the engine with quality 3, a value the
  // dialog road below cannot pass, since it turns away anything above 1.
  if (angle == 90 || angle == 180 || angle == 270) {
    const char* key = angle == 90 ? "ids_pddll_90" : angle == 180 ? "ids_pddll_180" : "ids_pddll_270";
    return RunDirect(
        slot, host, [angle](PackedDib** s) { return DibRotate(s, float(angle), 3); }, [key] { return Tr(key); });
  }
  CRotateDlg dialog(parent);
  if (dialog.ShowModal() != wxID_OK) return 0;
  if (dialog.quality > 1 || !IsUsableAngle(dialog.angle)) return 0;
  // The direction becomes the sign of the turn: 30 with direction 1 gives 30, with direction -1 it
  // gives -30. The label keeps the angle as typed and tells the direction by its key instead.
  const float turn = float(dialog.direction * dialog.angle);
  const char* key = dialog.direction == 1 ? "ids_pddll_rotatecw" : "ids_pddll_rotateccw";
  const double typed = dialog.angle;
  const int quality = dialog.quality;
  return RunDirect(
      slot, host, [turn, quality](PackedDib** s) { return DibRotate(s, turn, quality); },
      [key, typed] { return RotateLabel(Tr(key), typed); });
}

int PdScale(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  // A top-down picture has a negative biHeight; the dialog gets the size without the sign, so -600
  // is offered as 600.
  CScaleDlg dialog(parent, (*slot)->biWidth, (*slot)->biHeight < 0 ? -(*slot)->biHeight : (*slot)->biHeight);
  if (dialog.ShowModal() != wxID_OK || dialog.method > 1) return 0;
  // The dialog counts its methods from 0 and the engine call from 1: choices 0 and 1 become 1 and
  // 2.
  const int w = dialog.model.width, h = dialog.model.height, method = dialog.method + 1;
  const int result = RunDirect(
      slot, host, [&](PackedDib** s) { return DibScale(s, w, h, method); },
      [slot] { return ScaleLabel(Tr("ids_pddll_imagescale"), (*slot)->biWidth, Tr("ids_mul"), (*slot)->biHeight); });
  // A size the engine refuses (the picture's own, or more than memory
  // allows) is said, not passed over in silence.
  if (!result && (w != (*slot)->biWidth || h != (*slot)->biHeight))
    ShowMessageBox(parent, wxString::FromUTF8(Tr("ids_pddll_scalefailed")), wxString::FromUTF8(Tr("ids_pddll_imagescale")),
                   MB_OK | MB_ICONERROR);
  return result;
}

void PdAutoCorrectionSetup(wxWindow* parent) {
  CAutoClippingDlg dialog(parent);
  dialog.ShowModal();
}

int PdBinary(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  // Declared before the params and the dialog, so it outlives the callbacks that refer to it. Once
  // it is set up, each way out must end in Cancel or Commit.
  PrivateCopyPreview preview(slot, host);
  if (!preview.Ok()) return 0;
  ThresholdParams params;
  params.imageSlot = slot;
  params.threshold = 255;
  params.colorImage = DibIsColor(*slot);
  // Row 0 is luminance for every picture; rows 1 to 3 are filled only for a colour one. They are
  // counted here, before a preview can change the slot.
  DibChannelHistogram(*slot, params.histograms[0], kHistogramLuminance);
  if (params.colorImage) {
    DibChannelHistogram(*slot, params.histograms[1], kHistogramRed);
    DibChannelHistogram(*slot, params.histograms[2], kHistogramGreen);
    DibChannelHistogram(*slot, params.histograms[3], kHistogramBlue);
  }
  params.onChange = [&](ThresholdParams* p) {
    preview.Preview([p](PackedDib** s) { DibBinaryThreshold(s, p->threshold); });
  };
  // The threshold must be found before DibBinaryThreshold overwrites the pixels it is measured
  // from. It is stored in the shared params, so the label made after OK carries it too.
  params.onBestFit = [&](ThresholdParams* p) {
    preview.Preview([p](PackedDib** s) {
      p->threshold = DibBestThreshold(*s);
      DibBinaryThreshold(s, p->threshold);
    });
  };
  CThresholdDlg dialog(parent, &params);
  if (dialog.ShowModal() != wxID_OK) {
    preview.Cancel();
    return 0;
  }
  const std::string label = Tr("ids_pddll_binary") + ": " + std::to_string(params.threshold);
  preview.Commit(label);
  return 1;
}

int PdRange(PackedDib** slot, const PreviewHost& host, wxWindow* parent) {
  if (!slot || !*slot) return 0;
  PrivateCopyPreview preview(slot, host);
  if (!preview.Ok()) return 0;
  RangeParams params;
  // The dialog reads the picture through this pointer, so it has to be renewed after each preview.
  params.image = *slot;
  params.grayImage = DibIsColor(*slot) ? 0 : 1;
  DibChannelHistogram(*slot, params.histograms[0], kHistogramLuminance);
  if (!params.grayImage) {
    DibChannelHistogram(*slot, params.histograms[1], kHistogramRed);
    DibChannelHistogram(*slot, params.histograms[2], kHistogramGreen);
    DibChannelHistogram(*slot, params.histograms[3], kHistogramBlue);
  }
  // Invert is a state: each preview and OK start from the copy, invert it
  // when it is on, and stretch the band. A preview puts a fresh copy in the
  // slot and frees the block before it: the block's image follows the slot.
  bool inverted = false;
  // The one place where invert and band are combined. Inverting comes first, so low and high apply
  // to the inverted values. DibApplyRange gets the addresses of low and high, not copies.
  auto show = [&](RangeParams* p) {
    preview.Preview([&, p](PackedDib** s) {
      if (inverted) DibInvert(*s);
      DibApplyRange(*s, &p->low, &p->high);
    });
    p->image = *slot;
  };
  params.onChange = show;
  // Flips the flag and rebuilds from the copy instead of inverting the slot, so two presses lead
  // back to the uninverted picture with the same band.
  params.onInvert = [&](RangeParams* p) {
    inverted = !inverted;
    show(p);
  };
  // The fit runs on the picture after any inversion and writes the band it finds into the params,
  // where later previews pick it up.
  params.onBestFit = [&](RangeParams* p) {
    preview.Preview([&, p](PackedDib** s) {
      if (inverted) DibInvert(*s);
      DibRangeBestFit(*s, &p->low, &p->high);
    });
    p->image = *slot;
  };
  CRangeDlg dialog(parent, &params);
  if (dialog.ShowModal() != wxID_OK) {
    preview.Cancel();
    return 0;
  }
  // Rebuilds the slot from the final low, high and invert state, so the committed picture matches
  // the label. The label comes after this call because the engine is given low and high by
  // address.
  show(&params);
  preview.Commit(Tr("ids_pddll_range") + ": " + std::to_string(params.low) + " " + std::to_string(params.high));
  return 1;
}
