/*
 * Holds the program's menus as trees of MenuNode values, looked up by a numeric resource id. Four
 * small makers build the nodes, shared functions build the parts that both menu bars use, and
 * BuildAll files the finished menus in one map. The map is built at the first lookup and only read
 * afterwards, so MenuResource can hand out references to it. Nothing here creates a window or runs
 * a command: a node carries just a kind, an id, a label and its child items. The same command id
 * may stand in several menus, sometimes under another label.
 */
#include "app/resources/menus/frame_menus.h"

#include <map>

namespace {

// A command without children. In the labels "&" marks the mnemonic letter and the text after "\t"
// is the shortcut shown at the right; a shortcut written here is only text as far as this table
// goes.
MenuNode I(int id, const char* label) { return {MenuNode::Command, id, label, {}}; }
MenuNode C(int id, const char* label) { return {MenuNode::Check, id, label, {}}; }
// Has id 0 and no text, so id 0 does not name a command in these tables.
MenuNode S() { return {MenuNode::Separator, 0, "", {}}; }
// Takes the items by value and moves them into the node. Popups also have id 0, so they have to be
// told apart by kind and label.
MenuNode P(const char* label, std::vector<MenuNode> items) { return {MenuNode::Popup, 0, label, std::move(items)}; }

// Pieces both menu bars share.
std::vector<MenuNode> EditItems() {
  // Returns bare items, as ImageItems, ProcessItems and WindowItems do; the menu bars wrap them in
  // P. ZoomPopup, GridPopup, AdjustPopup and HelpPopup return a finished popup node instead.
  return {I(57635, "Cu&t\tCtrl+X"),         I(57634, "&Copy\tCtrl+C"),   I(57637, "&Paste\tCtrl+V"),
          I(57632, "&Delete\tDelete"),      S(),                         I(30773, "Paste as &New File"),
          S(),                              I(30778, "Select &All\tCtrl+A"), I(30777, "Select &None\tCtrl+D")};
}

MenuNode ZoomPopup() {
  // The ids do not follow the percentages: 20% is 31385 but 25% is 31176, so a zoom factor cannot
  // be computed from an id. Menu 344 in BuildAll repeats the list from 10% on; a new zoom step
  // belongs in both.
  return P("&Zoom", {I(30779, "B&est Fit\tNumPad *"), I(30780, "&Actual Size\tNumPad /"), S(),
                     I(31384, "10%"), I(31385, "20%"), I(31176, "25%"), I(31177, "50%"), I(31178, "75%"),
                     I(31179, "100%"), I(31180, "150%"), I(31181, "200%"), I(31182, "300%"), I(31183, "400%"), S(),
                     I(31185, "Fit to Width"), I(31186, "Fit to Height"), I(31187, "Fit to Window")});
}

MenuNode GridPopup() {
  // The rulers' menus in BuildAll list the same five commands again with one separator fewer, so a
  // change here does not reach them.
  return P("&Grid", {C(31000, "&No Grids"), C(30999, "&Auto Grids"), C(31001, "&Manual Grids"), S(),
                     I(30979, "&Remove All Grids"), S(), I(30978, "&Settings...")});
}

MenuNode AdjustPopup(bool astronomy) {
  std::vector<MenuNode> items = {I(30889, "Brightness/Contr&ast..."), I(30890, "C&olor..."), I(30891, "&HMS..."),
                                 I(30892, "&Gamma..."), I(30884, "C&urve...")};
  // The separator is added together with the items it sets off, so the shorter astronomy menu does
  // not end in a stray line: 5 nodes there, 9 otherwise.
  if (!astronomy) {
    items.push_back(S());
    items.push_back(I(30885, "Auto &Level"));
    items.push_back(I(30886, "Auto Contras&t"));
    items.push_back(I(30904, "&Auto Correction..."));
  }
  return P("&Adjust", std::move(items));
}

std::vector<MenuNode> ImageItems(bool astronomy) {
  std::vector<MenuNode> items = {
      AdjustPopup(astronomy),
      I(30883, "&Gray Scale"),
      I(30895, "&Invert"),
      I(30882, "Color &Quantize..."),
      I(30893, "&Filter Color..."),
      I(30894, "&Extract Color..."),
      I(30910, "&Pseudo Color..."),
      S(),
      P("R&otate", {I(30896, "&90(CW)"), I(30897, "&180(CW)"), I(30898, "&270(CW)"), I(30899, "&Arbitary...")}),
      I(30900, "Flip &Horizontal"),
      I(30901, "Flip &Vertical"),
      I(30902, "&Crop\tShift+C"),
      I(30903, "&Scale..."),
      S(),
      I(30866, "&Resolution..."),
  };
  // As in AdjustPopup, the separator belongs to the optional item. The result has 15 nodes for
  // astronomy and 17 for microscopy.
  if (!astronomy) {
    items.push_back(S());
    items.push_back(I(31409, "Color &Composite..."));
  }
  return items;
}

// The line profile and the mosaic sheet are the microscopy edition's.
std::vector<MenuNode> ProcessItems(bool astronomy) {
  std::vector<MenuNode> items = {
      I(30905, "F&ilter...\tShift+I"),
      I(30906, "&Range...\tShift+R"),
      I(30908, "&Binary...\tShift+B"),
      S(),
      P("&Denoise", {I(30263, "&Non Local Means..."), I(30264, "&Bilateral Filter..."),
                     I(31444, "&Adaptive Wiener Filter")}),
      P("&Sharpen", {I(31403, "&UnSharp Mask..."), I(31401, "&Laplacian Sharpen")}),
      P("&Enhance", {I(31400, "Histogram E&qualization...\tShift+Q"), I(30955, "Local Color Co&rrection..."),
                     I(31445, "&AMSR"), I(30781, "Edge Preserving &Smooth..."), I(30782, "&Detail Enhance..."),
                     I(31021, "&Contrast Preserving Decolorization"), I(31449, "Deinterl&ace")}),
      S(),
      I(30954, "&Histogram...\tShift+H")};
  // The edition's own items sit in the middle of the menu, so the rest is appended one by one in
  // display order rather than written in the list above. Microscopy ends with 17 nodes, astronomy
  // with 15.
  if (!astronomy) items.push_back(I(30916, "&Line Profile..."));
  items.push_back(I(30915, "Surface Pl&ot..."));
  items.push_back(S());
  items.push_back(I(30244, "S&titch...\tShift+T"));
  items.push_back(I(31078, "ED&F...\tShift+F"));
  items.push_back(I(30261, "&High Dynamic Range (HDR)..."));
  // Comes between HDR and Image Stacking, so this test cannot be merged with the one for Line
  // Profile without changing the order.
  if (!astronomy) items.push_back(I(30920, "M&osaic..."));
  items.push_back(I(30253, "Image &Stacking..."));
  return items;
}

std::vector<MenuNode> WindowItems() {
  return {I(30212, "&Close All"), S(), I(31435, "New &Horizontal Tab Group"), I(31436, "New &Vertical Tab Group"),
          I(31437, "Move to Ne&xt Tab Group"), I(31438, "Move to P&revious Tab Group"), S(),
          I(171, "&Windows...")};
}

MenuNode HelpPopup() {
  // The About label carries the program's name as plain text, and both menu bars get it from here.
  return P("&Help", {I(57667, "&Help Contents\tF1"), S(), I(57664, "&About Corvalux...")});
}

// The top level is a list of popups in display order, 13 in all. Count, Measurements and Layer
// appear only in this bar; parts that differ slightly by edition come from the shared functions
// with astronomy false.
std::vector<MenuNode> MicroscopyMenuBar() {
  return {
      P("&File", {I(57601, "&Open...\tCtrl+O"), I(31393, "Open &Video..."), I(30202, "Open Broad&cast..."),
                  I(30771, "&Browse\tCtrl+B"), S(), I(57602, "&Close"), I(57603, "&Save\tCtrl+S"),
                  I(57604, "Save &As..."), I(30248, "&Quick Save...\tCtrl+Q"), I(31405, "Batch Sa&ve..."), S(),
                  I(30869, "&Twain: Select Device..."), I(30870, "T&wain: Acquire..."), S(),
                  I(57607, "&Print...\tCtrl+P"), I(57609, "Print Pre&view...\tCtrl+Shift+P"),
                  I(57606, "P&rint Setup..."), S(), I(57616, "Recent File"), S(), I(57665, "E&xit")}),
      P("&Edit", EditItems()),
      P("&View", {C(30238, "&Camera"), C(30987, "&Folders"), C(30988, "&Undo/Redo"), C(30859, "&Layer"),
                  C(30860, "&Measurement Sheet"), C(30989, "&Measurement"), S(), ZoomPopup(),
                  C(30775, "Trac&k"), C(30774, "Image &Select"), S(), GridPopup(), S(),
                  I(30236, "&Full Screen"), I(31055, "&View Properties...\tShift+V"), S(),
                  I(30251, "&Reset Window Layout")}),
      P("&Image", ImageItems(false)),
      P("&Process", ProcessItems(false)),
      P("&Count", {I(30256, "&Watershed..."), I(30257, "OTSU &Dark..."), I(30258, "OTSU &Bright..."),
                   I(30255, "&RGB Histogram..."), I(30254, "&HSV Histogram..."), I(30262, "&Color Cube..."), S(),
                   C(30260, "&Split Objects"), I(30259, "Count Resul&t...")}),
      P("&Measurements",
        {C(30864, "Object &Select"), S(), C(30852, "&Point"),
         P("&Angle", {C(30851, "Angle (&3 Points)"), C(30850, "Angle (&4 Points)")}),
         C(31017, "&Arbitrary Line"), C(31475, "Line (&3 Points)"), C(31019, "&Horizontal Line"),
         C(31020, "&Vertical Line"), C(30925, "Pa&rallel"), C(30936, "Tw&o Parallels"),
         P("V&ertical", {C(30924, "&Four Points"), C(30934, "&Three Points")}), C(30854, "Rec&tangle"),
         C(30856, "Ell&ipse"),
         P("&Circle", {C(30928, "&Center+Radius"), C(30930, "&Two Points"), C(30931, "T&hree Points")}),
         C(30933, "Ann&ulus"), P("T&wo Circles", {C(31433, "T&hree Points"), C(31434, "&Center+Radius")}),
         C(30932, "&Arc"), C(30857, "Poly&gon"), P("C&urve", {C(31442, "Mode &1"), C(31443, "Mode &2")}),
         C(30858, "Te&xt"), C(31474, "A&rrow"), S(), I(31439, "Scale &bar..."), I(31002, "&Calibrate..."), S(),
         P("&Z Order", {I(30950, "&Top"), I(30951, "&Bottom"), I(30952, "Move &up"), I(30953, "Move &down")}), S(),
         I(31108, "Export to I&mage...\tF2"), I(31109, "Export to Sprea&dsheet...\tF3"),
         I(31469, "Export &All to Spreadsheet...\tF4")}),
      P("&Layer", {I(30505, "&New...\tCtrl+N"), I(31105, "&Remove..."), I(31106, "Curren&t..."),
                   I(31104, "&Show/Hide..."), I(30503, "R&ename...")}),
      P("Ca&pture", {I(30835, "&Capture Image\tF8"), I(30844, "Start &Time-lapse (Auto Capture)..."),
                     I(30823, "Start &Record...\tF9"),
                     I(30201, "Start &Broadcast..."), S(), I(31399, "&Gray Calibration...")}),
      P("&Setup", {C(31246, "Start/Pa&use\tPause"), S(),
                   P("&Device", {I(30801, "Device &Properties..."), I(30802, "Video &Format...")}), S(),
                   I(30239, "Video &Overlay..."), I(30985, "Video &Watermark..."),
                   P("Watermark &Position", {I(31051, "&Move to..."), I(31052, "Move to &zero"),
                                             I(31049, "&Rotate To..."), I(31050, "Rotate to &zero")})}),
      P("&Options", {I(30862, "&Measurement...\tShift+M"),
                     P("Length &Unit", {C(31162, "Pixel"), S(), I(31175, "&Customize...")}),
                     I(30232, "&Angle Unit..."), I(30881, "Magni&fication...\tCtrl+M"), S(),
                     I(31408, "&Edit Dye List..."), S(), I(31107, "&Preferences...\tShift+P")}),
      P("&Window", WindowItems()),
      HelpPopup(),
  };
}

// Eleven popups, with File, View, Capture, Setup and Options written out again because their
// contents differ. An id keeps its number across the bars though its text or place may change:
// 30844 is "Start Time-lapse (Auto Capture)..." without a shortcut there and "Auto Capture" with
// F7 here. Calibrate (31002) and Gray Calibration (31399) move to Tools.
std::vector<MenuNode> AstronomyMenuBar() {
  return {
      P("&File", {I(57601, "&Open...\tCtrl+O"), I(31393, "Open &Video..."), I(30202, "Open Broad&cast..."),
                  I(30771, "&Browse\tCtrl+B"), S(), I(57602, "&Close"), I(57603, "&Save\tCtrl+S"),
                  I(57604, "Save &As..."), I(30248, "&Quick Save...\tCtrl+Q"), I(31405, "Batch Sa&ve..."), S(),
                  I(57616, "Recent File"), S(), I(57665, "E&xit")}),
      P("&Edit", EditItems()),
      P("&View", {C(30238, "&Camera"), C(30987, "&Folders"), C(30988, "&Undo/Redo"), C(31451, "&Histogram"), S(),
                  ZoomPopup(), C(30775, "Trac&k"), C(30774, "Image &Select"), S(), C(31441, "Cross&hairs"),
                  C(31447, "&Circle"), C(31450, "Circle with &Hole"), S(), GridPopup(), S(),
                  I(30236, "&Full Screen"), I(31055, "&View Properties...\tShift+V"), S(),
                  I(30251, "&Reset Window Layout")}),
      P("&Image", ImageItems(true)),
      P("&Process", ProcessItems(true)),
      P("Ca&pture", {I(30835, "&Capture Image\tF8"), I(30844, "&Auto Capture\tF7"),
                     I(30823, "Start &Record...\tF9"),
                     I(31452, "&Batch Record\tF10"), S(), I(30502, "Open Recor&d Folder\tCtrl+R"),
                     I(30501, "Open &Image Folder\tCtrl+I")}),
      P("&Setup", {C(31246, "Start/Pa&use\tPause"), S(), I(30239, "Video &Overlay...")}),
      P("&Tools", {I(31402, "ST&4 Test..."), I(31002, "&Calibrate..."), I(31399, "&Gray Calibration...")}),
      P("&Options", {I(30881, "Magni&fication...\tCtrl+M"), S(), I(31107, "&Preferences...\tShift+P")}),
      P("&Window", WindowItems()),
      HelpPopup(),
  };
}

// Wraps the items in a single titled popup, so a context menu has the same shape as a menu bar: a
// list of popups. A caller that wants the items themselves must go one level down, into the first
// node.
std::vector<MenuNode> One(const char* label, std::vector<MenuNode> items) { return {P(label, std::move(items))}; }

// Assigning to a key that is already filled would silently replace the earlier menu, so every
// resource id below must be used once.
std::map<int, std::vector<MenuNode>> BuildAll() {
  std::map<int, std::vector<MenuNode>> all;
  all[128] = MicroscopyMenuBar();
  all[129] = AstronomyMenuBar();
  // Toolbar drop-down buttons.
  all[196] = One("Circle", {C(30928, "&Center+Radius"), C(30930, "&Two Points"), C(30931, "T&hree Points")});
  // The drop-downs repeat the ids of the matching Measurements submenus, so a choice in either
  // place stands for the same command. Their labels are copies too and have to be edited in both
  // places.
  all[383] = One("Two Circles", {C(31433, "T&hree Points"), C(31434, "&Center+Radius")});
  all[197] = One("Vertical", {C(30924, "&Four Points"), C(30934, "&Three Points")});
  all[475] = One("Angle", {C(30851, "Angle (&3 Points)"), C(30850, "Angle (&4 Points)")});
  all[506] = One("Go", {I(30502, "Open Recor&d Folder\tCtrl+R"), I(30501, "Open &Image Folder\tCtrl+I")});
  // Toolbar context menus.
  all[370] = One("Panes", {C(30238, "&Camera"), C(30987, "&Folders"), C(30988, "&Undo/Redo"), C(31451, "&Histogram")});
  // Lists the panes of the microscopy View menu, with Measurement Sheet moved to the front; menu
  // 370 lists those of the astronomy one.
  all[416] = One("Panes", {C(30860, "&Measurement Sheet"), C(30238, "&Camera"), C(30987, "&Folders"),
                           C(30988, "&Undo/Redo"), C(30859, "&Layer"), C(30989, "&Measurement")});
  // Document tab menus: image-type frames, other frames.
  const std::vector<MenuNode> tabGroups = {S(), I(31435, "New &Horizontal Tab Group"),
                                           I(31436, "New &Vertical Tab Group"), I(31437, "Move to Ne&xt Tab Group"),
                                           I(31438, "Move to P&revious Tab Group")};
  std::vector<MenuNode> imageTab = {I(57603, "&Save\tCtrl+S"), I(57604, "Save &As..."), S(),
                                    I(31101, "&Close"), I(31097, "Close &All But This"), S(),
                                    I(31098, "Copy Full &Path"), I(31099, "&Browse Containing Folder"),
                                    I(31100, "&Open Containing Folder")};
  // tabGroups starts with a separator, so it can be appended directly to a list that ends in a
  // command. It is copied, not moved, because the other tab menu needs it again below.
  imageTab.insert(imageTab.end(), tabGroups.begin(), tabGroups.end());
  all[314] = One("IDR_NC_POPUP1", std::move(imageTab));
  std::vector<MenuNode> otherTab = {I(31101, "&Close"), I(31097, "Close &All But This")};
  otherTab.insert(otherTab.end(), tabGroups.begin(), tabGroups.end());
  all[315] = One("Tab", std::move(otherTab));
  // Status-bar pane menus.
  all[344] = One("Zoom", {I(31384, "10%"), I(31385, "20%"), I(31176, "25%"), I(31177, "50%"), I(31178, "75%"),
                          I(31179, "100%"), I(31180, "150%"), I(31181, "200%"), I(31182, "300%"), I(31183, "400%"), S(),
                          I(31185, "Fit to Width"), I(31186, "Fit to Height"), I(31187, "Fit to Window")});
  all[346] = One("IDR_IMAGEFILE", {I(31190, "&File Properties..."), I(31098, "Copy Full &Path"),
                                   I(31099, "&Browse Containing Folder"), I(31100, "&Open Containing Folder")});
  // The rulers' menu (221; 461 in the astronomy edition, which has no units).
  const std::vector<MenuNode> grids = {C(31000, "&No Grids"), C(30999, "&Auto Grids"), C(31001, "&Manual Grids"),
                                       I(30979, "&Remove All Grids"), S(), I(30978, "&Settings...")};
  // Passes a copy of grids, which is still needed for menu 221.
  all[461] = One("Ruler", grids);
  // The trailing separator divides the unit items from the grid items appended next, giving 3 + 6
  // = 9 nodes. Length Unit holds only Pixel here, while the Options menu also offers Customize.
  std::vector<MenuNode> ruler = {P("Length &Unit", {C(31162, "Pixel")}), I(30232, "&Angle Unit..."), S()};
  ruler.insert(ruler.end(), grids.begin(), grids.end());
  all[221] = One("Ruler", std::move(ruler));
  // The thumbnail browser's context menu (428; 469 in the astronomy edition, without HDR and EDF).
  std::vector<MenuNode> browse = {
      I(31440, "&Open"), S(), I(57635, "Cu&t\tCtrl+X"), I(57634, "&Copy\tCtrl+C"), I(57637, "&Paste\tCtrl+V"),
      I(57638, "Paste &Shortcut"), I(57632, "&Delete\tDelete"), S(),
      P("&Sort", {C(31248, "Sort by &Name"), C(31249, "Sort by &Type"), C(31250, "Sort by &Size"),
                  C(31251, "Sort by &Width"), C(31252, "Sort by &Height"), S(), C(31253, "&Ascending"),
                  C(31254, "&Descending")}),
      P("&Icons", {C(31255, "&Large Icons"), C(31256, "&Small Icons")}), S(), I(31257, "&Refresh\tF5"), S(),
      I(31243, "&Properties..."), S(), I(30244, "S&titch...\tShift+T")};
  // Must be stored before the two items below are added. One receives a copy, so menu 469 stays at
  // 16 nodes while browse grows to 18 for menu 428.
  all[469] = One("IDM_BROWSE_POUP", browse);
  browse.push_back(I(30261, "&High Dynamic Range (HDR)..."));
  browse.push_back(I(31078, "ED&F...\tShift+F"));
  all[428] = One("IDM_BROWSE_POUP", std::move(browse));
  return all;
}

const std::map<int, std::vector<MenuNode>>& All() {
  // Built once, on the first call, and that initialization is thread-safe in C++11 and later. The
  // map is const and lives until the program ends, so references into it stay valid.
  static const std::map<int, std::vector<MenuNode>> all = BuildAll();
  return all;
}

}  // namespace

// An unknown id gives a shared empty list instead of an error, so the result can be looped over
// without a test; an empty result means there is no such menu. For example, 196 gives one "Circle"
// popup with three items, and 999 gives nothing.
const std::vector<MenuNode>& MenuResource(int resourceId) {
  static const std::vector<MenuNode> empty;
  auto it = All().find(resourceId);
  return it == All().end() ? empty : it->second;
}

// The ids come out in ascending order because std::map is walked by key: 128, 129, 196, 197, 221
// and so on, not in the order BuildAll adds them.
std::vector<int> MenuResourceIds() {
  std::vector<int> ids;
  for (const auto& [id, nodes] : All()) ids.push_back(id);
  return ids;
}
