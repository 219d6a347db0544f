// What each edition's menu bar offers: the order of its menus and which
// commands it carries, with their texts, item by item as the program's
// documentation lists them per edition.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/resources/menus/frame_menus.h"

namespace {

// Reads the menu resources as plain node trees and compares them with written-out expectations, so
// no window or real menu is needed. The helpers turn a resource into its top-level labels, a map
// from command id to label, or the items of one popup, and the tests compare the two editions'
// bars and the picture tab's menu through them. Labels are compared whole, with the ampersand and
// the shortcut after the tab character, so a moved mnemonic or a changed shortcut fails as well.
constexpr int kMicroscopy = 128, kAstronomy = 129;

// Takes the top nodes whatever their kind, so an index in the result is also the position in the
// bar, which the Help check relies on.
std::vector<std::string> TopLevel(int resource) {
  std::vector<std::string> labels;
  for (const MenuNode& n : MenuResource(resource)) labels.push_back(n.label);
  return labels;
}

// Walks nested popups depth first into one flat map. Popups get no entry of their own and
// separators are dropped. If an id occurs twice the later label wins, so the map tells that a
// command is present, not how often or where.
void Collect(const std::vector<MenuNode>& nodes, std::map<int, std::string>& out) {
  for (const MenuNode& n : nodes) {
    if (n.kind == MenuNode::Popup) Collect(n.items, out);
    else if (n.kind != MenuNode::Separator) out[n.id] = n.label;
  }
}

std::map<int, std::string> Commands(int resource) {
  std::map<int, std::string> out;
  Collect(MenuResource(resource), out);
  return out;
}

// The items of the popup `label` of a menu bar, in order (separators "-").
std::vector<std::string> PopupItems(int resource, const std::string& label) {
  // Stays empty when no popup has the label, which then fails against an expected list with
  // entries. A popup nested inside contributes its own label, not its items.
  std::vector<std::string> items;
  for (const MenuNode& n : MenuResource(resource))
    if (n.kind == MenuNode::Popup && n.label == label)
      for (const MenuNode& item : n.items) items.push_back(item.kind == MenuNode::Separator ? "-" : item.label);
  return items;
}

TEST(EditionMenus, EachBarHasItsMenusInOrderWithHelpWhereTheFrameLooksForIt) {
  const std::vector<std::string> microscopy = {"&File",         "&Edit",  "&View",     "&Image", "&Process",
                                               "&Count",        "&Measurements", "&Layer", "Ca&pture",
                                               "&Setup",        "&Options", "&Window", "&Help"};
  const std::vector<std::string> astronomy = {"&File",    "&Edit",  "&View",    "&Image",   "&Process", "Ca&pture",
                                              "&Setup",   "&Tools", "&Options", "&Window",  "&Help"};
  EXPECT_EQ(TopLevel(kMicroscopy), microscopy);
  EXPECT_EQ(TopLevel(kAstronomy), astronomy);
  // The frame replaces the Help popup by position when there is no help file.
  EXPECT_EQ(TopLevel(kMicroscopy).at(12), "&Help");
  // Help is the last of eleven menus here and of thirteen in the microscopy bar, hence index 10
  // against 12. A menu added before it shifts that position. at() throws on a shorter list instead
  // of reading past its end.
  EXPECT_EQ(TopLevel(kAstronomy).at(10), "&Help");
}

TEST(EditionMenus, CommandsAreOnTheEditionsTheyBelongTo) {
  // A false flag is a demand too: the command must be missing from that bar. Row 30916, for
  // example, has to be found in the microscopy bar and must not be in the astronomy one.
  struct Row {
    int id;
    const char* label;
    bool microscopy, astronomy;
  };
  const Row rows[] = {
      // Process: the line profile and the mosaic sheet are microscopy's.
      {30916, "&Line Profile...", true, false},
      {30920, "M&osaic...", true, false},
      {30954, "&Histogram...\tShift+H", true, true},
      {30915, "Surface Pl&ot...", true, true},
      {30905, "F&ilter...\tShift+I", true, true},
      {30906, "&Range...\tShift+R", true, true},
      {30908, "&Binary...\tShift+B", true, true},
      // Image.
      {30904, "&Auto Correction...", true, false},
      {30885, "Auto &Level", true, false},
      {30886, "Auto Contras&t", true, false},
      {30889, "Brightness/Contr&ast...", true, true},
      {30890, "C&olor...", true, true},
      {30891, "&HMS...", true, true},
      {30892, "&Gamma...", true, true},
      {30884, "C&urve...", true, true},
      {30883, "&Gray Scale", true, true},
      {30895, "&Invert", true, true},
      {30882, "Color &Quantize...", true, true},
      {30893, "&Filter Color...", true, true},
      {30894, "&Extract Color...", true, true},
      {30910, "&Pseudo Color...", true, true},
      {30896, "&90(CW)", true, true},
      {30897, "&180(CW)", true, true},
      {30898, "&270(CW)", true, true},
      {30899, "&Arbitary...", true, true},
      {30900, "Flip &Horizontal", true, true},
      {30901, "Flip &Vertical", true, true},
      {30902, "&Crop\tShift+C", true, true},
      {30903, "&Scale...", true, true},
      {30866, "&Resolution...", true, true},
      // Counting.
      {30256, "&Watershed...", true, false},
      {30257, "OTSU &Dark...", true, false},
      {30258, "OTSU &Bright...", true, false},
      {30255, "&RGB Histogram...", true, false},
      {30254, "&HSV Histogram...", true, false},
      {30262, "&Color Cube...", true, false},
      {30260, "&Split Objects", true, false},
      {30259, "Count Resul&t...", true, false},
      // Printing.
      {57607, "&Print...\tCtrl+P", true, false},
      {57609, "Print Pre&view...\tCtrl+Shift+P", true, false},
      // Capture.
      {31452, "&Batch Record\tF10", false, true},
      {30201, "Start &Broadcast...", true, false},
      {30502, "Open Recor&d Folder\tCtrl+R", false, true},
      {30501, "Open &Image Folder\tCtrl+I", false, true},
      // The astronomy reticles and tools.
      {31441, "Cross&hairs", false, true},
      {31447, "&Circle", false, true},
      {31450, "Circle with &Hole", false, true},
      {31402, "ST&4 Test...", false, true},
  };
  const std::map<int, std::string> microscopy = Commands(kMicroscopy), astronomy = Commands(kAstronomy);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const auto m = microscopy.find(r.id), a = astronomy.find(r.id);
    EXPECT_EQ(m != microscopy.end(), r.microscopy);
    EXPECT_EQ(a != astronomy.end(), r.astronomy);
    // The label is compared only after a hit, because the end iterator must not be dereferenced. A
    // missing command thus fails once, on the presence check.
    if (m != microscopy.end()) {
      EXPECT_EQ(m->second, r.label);
    }
    if (a != astronomy.end()) {
      EXPECT_EQ(a->second, r.label);
    }
  }
}

TEST(EditionMenus, TheProcessMenusOfBothEditions) {
  // The nine entries that open the menu in both editions, separators included.
  const std::vector<std::string> common = {"F&ilter...\tShift+I", "&Range...\tShift+R", "&Binary...\tShift+B", "-",
                                           "&Denoise", "&Sharpen", "&Enhance", "-", "&Histogram...\tShift+H"};
  std::vector<std::string> microscopy = common, astronomy = common;
  // Microscopy adds eight entries. Astronomy's six are the same in the same order, without the
  // line profile and the mosaic.
  for (const char* item : {"&Line Profile...", "Surface Pl&ot...", "-", "S&titch...\tShift+T", "ED&F...\tShift+F",
                           "&High Dynamic Range (HDR)...", "M&osaic...", "Image &Stacking..."})
    microscopy.push_back(item);
  for (const char* item : {"Surface Pl&ot...", "-", "S&titch...\tShift+T", "ED&F...\tShift+F",
                           "&High Dynamic Range (HDR)...", "Image &Stacking..."})
    astronomy.push_back(item);
  EXPECT_EQ(PopupItems(kMicroscopy, "&Process"), microscopy);
  EXPECT_EQ(PopupItems(kAstronomy, "&Process"), astronomy);
}

// A picture's tab menu offers its file's folder three ways, the browser's
// between the path and the file manager.
TEST(EditionMenus, APictureTabOffersItsFolder) {
  std::vector<int> ids;
  for (const MenuNode& popup : MenuResource(314))
    for (const MenuNode& item : popup.items) ids.push_back(item.id);
  // Gives the position in the collected list, or the size of the list for an id that is not there.
  const auto at = [&](int id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  // Rules out the "not there" position for the middle entry before its neighbours are compared
  // with it.
  ASSERT_LT(size_t(at(31099)), ids.size());
  // Separators were collected as well, so a difference of exactly one means that nothing stands
  // between the two items.
  EXPECT_EQ(at(31099), at(31098) + 1);
  EXPECT_EQ(at(31100), at(31099) + 1);
  EXPECT_EQ(Commands(314).at(31099), "&Browse Containing Folder");
}

}  // namespace
