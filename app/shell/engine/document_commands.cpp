#include "app/shell/engine/document_commands.h"

#include <algorithm>

const std::vector<int>& PictureWindowCommands() {
  static const std::vector<int> ids = {
      // File: save and print the picture.
      57603, 57604, 30248, 57607, 57609,
      // Edit.
      57635, 57634, 57637, 57632, 30778, 30777,
      // View: zoom, mouse modes, grids.
      30779, 30780, 31384, 31385, 31176, 31177, 31178, 31179, 31180, 31181, 31182, 31183, 31185, 31186, 31187,
      30775, 30774, 31441, 31447, 31450, 31000, 30999, 31001, 30979,
      // Image.
      30889, 30890, 30891, 30892, 30884, 30885, 30886, 30883, 30895, 30882, 30893, 30894, 30910, 30896, 30897,
      30898, 30899, 30900, 30901, 30902, 30903, 30866, 31409,
      // Process.
      30905, 30906, 30908, 30263, 30264, 31444, 31403, 31401, 31400, 30955, 31445, 30781, 30782, 31021, 31449,
      30954, 30916, 30915, 31078,
      // Count.
      30256, 30257, 30258, 30255, 30254, 30262, 30260, 30259,
      // Measurements.
      30864, 30852, 30851, 30850, 31017, 31475, 31019, 31020, 30925, 30936, 30924, 30934, 30854, 30856, 30928,
      30930, 30931, 30933, 31433, 31434, 30932, 30857, 31442, 31443, 30858, 31474, 31439, 31002, 30950, 30951,
      30952, 30953, 31108, 31109};
  return ids;
}

const std::vector<int>& LiveWindowCommands() {
  static const std::vector<int> ids = {
      30236, 31055,                // full screen, view properties
      30844, 30823, 31452,         // time-lapse, record, batch record
      31246,                       // start/pause
      30801, 30802,                // the device's own dialogs
      31051, 31052, 31049, 31050,  // watermark position
      31399, 31402,                // grey calibration, ST4 test
      31458};                      // centre the reticle
  return ids;
}

const std::vector<int>& OwnRuleCommands() {
  static const std::vector<int> ids = {
      30849, 30927, 30944, 30947,  // the measuring groups' toolbar buttons
      31446, 31448};               // next and previous frame of a SER file
  return ids;
}

bool CommandAllowedFor(int command, ActiveDocumentKind active) {
  auto in = [command](const std::vector<int>& ids) { return std::find(ids.begin(), ids.end(), command) != ids.end(); };
  if (in(OwnRuleCommands())) return false;
  if (in(LiveWindowCommands())) return active == ActiveDocumentKind::Live;
  if (in(PictureWindowCommands())) return active == ActiveDocumentKind::Picture || active == ActiveDocumentKind::Live;
  return true;
}
