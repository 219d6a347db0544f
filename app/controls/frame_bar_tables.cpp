/*
 * Holds the fixed contents of the toolbars and status bar, and the rules that turn combo box texts
 * into values and back. Lookups go by command id, resource number or layout and answer an unknown
 * one with an empty span, a null pointer or the default layout, so callers have to allow for
 * those. StatusLayout supplies the panes that StatusPaneWidths then sizes for a screen. The combo
 * box functions keep no state: each works from the list passed in, and an index equal to the
 * list's length stands for the extra last item.
 */
#include "app/controls/frame_bar_tables.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace {

constexpr int kToolbar128[] = {57601, 57603, 30248, 30771, 0,     30229, 31075, 30980, 0,     30774,
                               30775, 0,     30864, 30849, 30852, 31017, 31475, 30925, 30936, 30944,
                               30854, 30856, 30927, 30933, 30947, 30932, 30858, 30857, 31439, 31474,
                               0,     31002, 31399, 0,     30244, 31078, 30261};
constexpr int kToolbar129[] = {57601, 57603, 30771, 0, 31456, 0, 30844, 31452, 0, 31246, 0,
                               31457, 0,     30980, 0, 30774, 30775, 0, 31453, 0, 31441, 31447,
                               31450, 31458, 0,     31402, 0, 31448, 31446, 0, 30244, 0, 31107};

// Each command here also stands in the toolbar table of the same edition; an id that is missing
// there has no button to drop a menu from.
constexpr ToolbarMenuButton kMicroscopyMenuButtons[] = {{30927, 196}, {30947, 383}, {30944, 197}, {30849, 475}};
constexpr ToolbarMenuButton kAstronomyMenuButtons[] = {{kTargetGoButtonId, 506}};

// Each item reads back through ParseZoomComboText as its own number, "67%" as 67, so a new item
// must be a whole percentage.
constexpr const char* kZoomPercentItems[] = {"10%", "20%", "25%", "33%",  "50%",  "67%",
                                             "75%", "100%", "150%", "200%", "300%", "400%"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The spans point at constant arrays with static lifetime, so a caller may keep them.
std::span<const int> ToolbarButtons(int resourceId) {
  if (resourceId == 129) return kToolbar129;
  if (resourceId == 128) return kToolbar128;
  return {};
}

// Built on the first call and shared from then on. Different commands may share a key, as 30927
// and 31447 do, so the table cannot be turned round to find a command from its key.
const std::map<int, std::string>& ToolbarTooltipKeyTable() {
  static const std::map<int, std::string> table = {
      {30864, "ids_toolbar_select"},
      {30925, "ids_layerdll_parallel"},
      {30927, "ids_layerdll_circle"},
      {30932, "ids_layerdll_arc"},
      {30933, "ids_layerdll_annulus"},
      {30936, "ids_layerdll_line4"},
      {30771, "ids_browse"},
      {30774, "ids_toolbar_rectselect"},
      {30775, "ids_toolbar_track"},
      {30944, "ids_layerdll_vertical"},
      {30947, "ids_layerdll_twocircles"},
      {30849, "ids_layerdll_angle"},
      {30852, "ids_layerdll_point"},
      {30854, "ids_layerdll_rect"},
      {30856, "ids_layerdll_ellipse"},
      {30857, "ids_layerdll_poly"},
      {30858, "ids_layerdll_text"},
      {31002, "ids_toolbar_calibrate"},
      {30248, "ids_corvalux_preferences_quicksave"},
      {30980, "ids_zoom"},
      {31075, "ids_toolbar_beilv"},
      {30229, "ids_toolbar_unit"},
      {31017, "ids_layerdll_line"},
      {31078, "ids_toolbar_edf"},
      {30261, "ids_toolbar_hdr"},
      {31399, "ids_toolbar_gray"},
      {30244, "ids_toolbar_stich"},
      {31441, "ids_toolbar_crosshair"},
      {31447, "ids_layerdll_circle"},
      {31450, "ids_toolbar_circlehole"},
      {57601, "ids_open"},
      {57603, "ids_save"},
      {31402, "ids_toolbar_st4"},
      {31446, "ids_ser_next"},
      {31448, "ids_ser_prev"},
      {31452, "ids_batchrecord"},
      {31107, "ids_corvalux_preferences"},
      {30844, "ids_autocapture"},
      {31246, "ids_pause"},
      {31453, "ids_corvalux_camerapane_histogram"},
      {31456, "ids_target"},
      {31457, "ids_toolbar_goto"},
      {31458, "ids_toolbar_center"},
      {31439, "ids_sbar"},
      {31474, "ids_layerdll_arrow"},
      {31475, "ids_lined"},
  };
  return table;
}

// Both 0 and -1 end in the default branch, so a caller that wants the application icon must test
// for -1 itself.
const char* StatusPaneIconName(int iconResource) {
  switch (iconResource) {
    case 348: return "status_zoom";
    case 222: return "status_ruler";
    case 198: return "status_temperature";
    case 408: return "status_count";
    default: return nullptr;
  }
}

// The combo box commands 30980, 30229, 31075 and 31456 stand in the toolbar tables but have no
// entry here, so they give nullptr.
const char* ToolbarIconName(int command) {
  static const std::map<int, const char*> icons = {
      {57601, "open"},          {57603, "save"},           {30248, "quicksave"},   {30771, "browse"},
      {30774, "rectselect"},    {30775, "track"},          {30864, "select"},      {30849, "angle"},
      {30852, "point"},         {31017, "line"},           {31475, "line3"},       {30925, "parallel"},
      {30936, "parallels"},     {30944, "perpendicular"},  {30854, "rect"},        {30856, "ellipse"},
      {30927, "circle"},        {30933, "annulus"},        {30947, "twocircles"},  {30932, "arc"},
      {30858, "text"},          {30857, "polygon"},        {31439, "scalebar"},    {31474, "arrow"},
      {31002, "calibrate"},     {31399, "graycal"},        {30244, "stitch"},      {31078, "edf"},
      {30261, "hdr"},           {30844, "autocapture"},    {31452, "batchrecord"}, {31246, "startpause"},
      {31457, "capture_folder"}, {31453, "histogram"},     {31441, "crosshair"},   {31447, "circle"},
      {31450, "circlehole"},    {31458, "center"},         {31402, "st4"},         {31448, "frame_prev"},
      {31446, "frame_next"},    {31107, "preferences"},
  };
  auto it = icons.find(command);
  return it == icons.end() ? nullptr : it->second;
}

std::span<const ToolbarMenuButton> ToolbarMenuButtons(bool astronomy) {
  if (astronomy) return kAstronomyMenuButtons;
  return kMicroscopyMenuButtons;
}

// The layouts are static and returned by reference, so a caller may hold on to one. Widths mean
// different things under different rules: a pane copied from an image layout to a live one turns
// from 1024ths into a share and changes the width of all its neighbours.
const StatusLayoutSpec& StatusLayout(int layout, bool astronomy) {
  static const StatusLayoutSpec kDefault{{{122, "NA", 200, -1}}, StatusWidthRule::Pixels, false};
  static const StatusLayoutSpec kImageMicroscopy{{{149, "Name", 200, 0},
                                                  {154, "Wh", 120, 0},
                                                  {152, "Zoom", 120, 348},
                                                  {156, "Select", 180, 0},
                                                  {31259, "Ruler", 140, 222},
                                                  {158, "Resolution", 240, 0}},
                                                 StatusWidthRule::Per1024,
                                                 false};
  static const StatusLayoutSpec kImageAstronomy{{{149, "Name", 200, 0},
                                                 {154, "Wh", 120, 0},
                                                 {152, "Zoom", 120, 348},
                                                 {156, "Select", 180, 0},
                                                 {159, "", 120, 0}},
                                                StatusWidthRule::Per1024,
                                                false};
  static const StatusLayoutSpec kLiveMicroscopy{{{140, "Video", 200, 0},
                                                 {31263, "Exposure", 180, 0},
                                                 {173, "Frame Rate", 200, 0},
                                                 {147, "VideoSize", 80, 0},
                                                 {31262, "Resolution", 150, 222},
                                                 {31260, "Temperature", 80, 198},
                                                 {31259, "Ruler", 170, 0}},
                                                StatusWidthRule::Share,
                                                true};
  static const StatusLayoutSpec kLiveAstronomy{{{140, "Video", 300, 0},
                                                {31263, "Exposure", 200, 0},
                                                {173, "Frame Rate", 260, 0},
                                                {147, "VideoSize", 100, 0},
                                                {31260, "Temperature", 100, 198}},
                                               StatusWidthRule::Share,
                                               true};
  static const StatusLayoutSpec kBrowse{
      {{141, "Name", 120, 0}, {144, "Image", 200, 0}, {142, "Count", 180, 408}}, StatusWidthRule::Per1024, false};
  switch (layout) {
    case kStatusLayoutImage:
      return astronomy ? kImageAstronomy : kImageMicroscopy;
    case kStatusLayoutLive:
      return astronomy ? kLiveAstronomy : kLiveMicroscopy;
    case kStatusLayoutBrowse:
      return kBrowse;
    default:
      return kDefault;
  }
}

std::vector<int> StatusPaneWidths(const StatusLayoutSpec& layout, int screenWidth) {
  std::vector<int> out;
  // A negative screen width counts as 0. The 64-bit type also makes the products below 64-bit, so
  // they cannot overflow an int before they are scaled down.
  const int64_t screen = screenWidth > 0 ? screenWidth : 0;
  int64_t sum = 0;
  for (const StatusPaneSpec& p : layout.panes) sum += p.width;
  for (const StatusPaneSpec& p : layout.panes) {
    int64_t w = p.width;
    switch (layout.rule) {
      case StatusWidthRule::Pixels:
        break;
      case StatusWidthRule::Per1024:
        // A width of 200 on a 1920 pixel screen gives 384000 >> 10 = 375.
        w = (p.width * screen) >> 10;
        break;
      case StatusWidthRule::Share:
        // The astronomy live weights add up to 960, so on 1920 pixels the weight 300 becomes 600.
        // The division rounds down, so the panes may together fall a few pixels short of the
        // screen. The test of sum keeps an empty or all-zero layout from dividing by zero.
        w = sum > 0 ? p.width * screen / sum : 0;
        break;
    }
    out.push_back(static_cast<int>(w));
  }
  return out;
}

std::optional<int> ParseZoomComboText(std::string_view text, const std::array<std::string, 3>& fitTexts) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  text.remove_prefix(i);
  if (text.empty()) return std::nullopt;
  // Fit texts are compared before any digits are read, so one that begins with a number still
  // counts as a fit text. The match is exact, trailing blanks included, and the second text gives
  // -2. An empty entry is passed over.
  for (size_t k = 0; k < fitTexts.size(); ++k)
    if (!fitTexts[k].empty() && text == fitTexts[k]) return -static_cast<int>(k + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars reports a number too large for an int through ec. It does accept a minus sign,
  // which is refused here because negative results are kept for the fit texts.
  if (ec != std::errc() || end == text.data() || text[0] == '-' || text[0] == '+') return std::nullopt;
  std::string_view rest(end, text.data() + text.size() - end);
  size_t j = 0;
  while (j < rest.size() && IsBlank(rest[j])) ++j;
  if (j < rest.size() && rest[j] == '%') ++j;
  while (j < rest.size() && IsBlank(rest[j])) ++j;
  // Anything left over rejects the whole text: "150 % " gives 150, while "12.5%" stops at the
  // point and "50%%" at the second sign.
  if (j != rest.size()) return std::nullopt;
  if (value <= 0) return std::nullopt;
  return value;
}

std::optional<std::string> ZoomPercentText(uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) return std::nullopt;
  // Widened before multiplying, since a large numerator times 100 does not fit 32 bits. The
  // remainder is dropped, so 2/3 shows as 66%.
  const uint64_t percent = static_cast<uint64_t>(numerator) * 100u / denominator;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu%%", static_cast<unsigned long long>(percent));
  return std::string(buf);
}

std::span<const char* const> ZoomComboPercentItems() { return kZoomPercentItems; }

std::vector<std::string> MagnificationComboNames(const std::vector<std::string>& table) {
  std::vector<std::string> out;
  for (size_t i = 0; i < table.size() && i < 1024; ++i) {
    // Stopping here, rather than skipping the gap, keeps every item's index equal to its table
    // index; MagnificationComboSelection returns current unchanged because of that.
    if (table[i].empty()) break;
    out.push_back(table[i]);
  }
  return out;
}

int MagnificationComboSelection(const std::vector<std::string>& table, int current) {
  const std::vector<std::string> names = MagnificationComboNames(table);
  // The sign is tested before the cast, which would turn a negative index into a huge one. An
  // entry behind the first empty name falls past the end of names and selects the last item too.
  if (current >= 0 && current <= 1023 && static_cast<size_t>(current) < names.size()) return current;
  return static_cast<int>(names.size());
}

int TargetComboSelection(const std::vector<std::string>& names, const std::string& current) {
  // The text "NA" is never searched for, so a list entry of that name cannot be taken for the
  // missing target. Among equal names the first is selected.
  if (current != "NA")
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == current) return static_cast<int>(i);
  return static_cast<int>(names.size());
}

std::vector<std::string> UnitComboTexts(const std::vector<UnitSlotText>& slots) {
  std::vector<std::string> out;
  if (slots.empty()) return out;
  out.push_back(slots[0].name);
  // Slot 0 is shown whatever its used flag says; after it come at most eleven more, so the list
  // never exceeds twelve items. Item and slot indexes agree because the loop ends at the first
  // unused slot.
  for (size_t i = 1; i < slots.size() && i <= 11; ++i) {
    if (!slots[i].used) break;
    out.push_back(slots[i].name + " (" + slots[i].symbol + ")");
  }
  return out;
}

std::string LabelKeepingAccelerator(std::string_view text, std::string_view currentLabel) {
  std::string out(text);
  if (out.find('\t') != std::string::npos) return out;
  const size_t tab = currentLabel.find('\t');
  // A tab with nothing behind it carries no key and is not copied.
  if (tab == std::string_view::npos || tab + 1 == currentLabel.size()) return out;
  // The tab itself is copied along with the key: "Stop" over "Start\tF5" becomes "Stop\tF5".
  out += currentLabel.substr(tab);
  return out;
}
