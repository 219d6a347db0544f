// The About box under Xvfb: its texts, the web link's rules, Ctrl+C, and
// the upgrade button, which shows only for a verified download that the
// update server still names as the newest.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <ctime>

#include "app/services/md5.h"
#include "app/shell/engine/updater/nxupdate.h"
#include "app/shell/engine/updater/update_steps.h"
#include "app/shell/ui/about_dialog.h"
#include "https_test_server.h"
#include "platform/registry/registry.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Builds the About box from fixed facts and checks what it shows, copies and offers, at the end
// against a local HTTPS server that plays the update server. The updater keeps its state outside
// the dialog, so each test calls nxupdate_init before it constructs a box. The upgrade test first
// stores a finished download with its record, then starts the check, waits until the updater is
// idle and builds a new box to see the result.
constexpr char kCurrent[] = "4.2.5170.20150321";
// Newer than kCurrent in its third part, 5171 against 5170.
constexpr char kNewer[] = "4.2.5171.20150601";

AboutBoxFacts Facts() {
  AboutBoxFacts f;
  f.appName = "Corvalux";
  f.companyName = "Nambrix";
  f.url = "https://www.nambrix.com";
  f.urlDisplay = "www.nambrix.com";
  f.versionText = "";
  return f;
}

// Gives an empty string when the clipboard cannot be opened or holds no text, so a polling caller
// can just try again.
wxString Clipboard() {
  wxString text;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) text = data.GetText();
    wxTheClipboard->Close();
  }
  return text;
}

TEST(AboutDialogTest, TextsLinkAndCopiedLines) {
  nxupdate_init(kCurrent);
  CAboutDlg dlg(nullptr, Facts());
  EXPECT_EQ(dlg.GetTitle(), "About Corvalux");
  EXPECT_EQ(dlg.Text(1141), "Nambrix Corvalux");
  EXPECT_EQ(dlg.Text(1192), "Version: x64, 4.2.5170.20150321");
  // The system and the build time vary between machines, so only the fixed start of these texts is
  // checked.
  EXPECT_TRUE(dlg.Text(1202).StartsWith("Runs on: "));
  EXPECT_TRUE(dlg.Text(1177).StartsWith("Built: "));
  ASSERT_NE(dlg.Link(), nullptr);
  // The box can also show the address as a control that is no hyperlink; the cast proves that a
  // web address gets a real one.
  auto* link = dynamic_cast<wxHyperlinkCtrl*>(dlg.Link());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetURL(), "https://www.nambrix.com");
  EXPECT_EQ(link->GetLabel(), "www.nambrix.com");
  EXPECT_FALSE(dlg.UpgradeButton()->IsShown());
  const wxString copy = dlg.CopyText();
  // The copy leaves out text 1202 and carries the link by its display text, not its URL. The last
  // line ends with a newline too.
  const wxString want = dlg.Text(1141) + "\n" + dlg.Text(1182) + "\n" + dlg.Text(1192) + "\n" + dlg.Text(1177) +
                        "\nwww.nambrix.com\n";
  EXPECT_EQ(copy, want);

  // Ctrl+C in the box, as the user presses it.
  {
    // Known other text goes in first, so a later match can only come from the key press. The
    // clipboard takes ownership of the data object.
    wxClipboardLocker lock;
    wxTheClipboard->SetData(new wxTextDataObject("before"));
  }
  dlg.Show();
  dlg.FindWindow(wxID_OK)->SetFocus();
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(&dlg, "about-box");
  // Simulated keys go to whichever window has the focus, so without it the shortcut cannot be
  // tried at all.
  if (!cxtest::PumpUntil([&] { return wxWindow::FindFocus() == dlg.FindWindow(wxID_OK); },
                         std::chrono::milliseconds(2000)))
    GTEST_SKIP() << "the display gives no keyboard focus";
  wxUIActionSimulator sim;
  sim.Char('c', wxMOD_CONTROL);
  EXPECT_TRUE(cxtest::PumpUntil([&] { return Clipboard() == want; }));
}

TEST(AboutDialogTest, LinkHiddenByZeroAndNeverOpenedUnlessWeb) {
  nxupdate_init(kCurrent);
  {
    AboutBoxFacts f = Facts();
    // A display text of "0" removes the link altogether, both the control and its line in the
    // copied text.
    f.urlDisplay = "0";
    CAboutDlg dlg(nullptr, f);
    EXPECT_EQ(dlg.Link(), nullptr);
    EXPECT_FALSE(dlg.CopyText().Contains("nambrix.com"));
  }
  {
    AboutBoxFacts f = Facts();
    f.url = "file:///etc/passwd";
    CAboutDlg dlg(nullptr, f);
    ASSERT_NE(dlg.Link(), nullptr);
    // The label stays visible for an address that is not a web one, but the control is no
    // hyperlink.
    EXPECT_EQ(dynamic_cast<wxHyperlinkCtrl*>(dlg.Link()), nullptr);
    EXPECT_EQ(dlg.Link()->GetLabel(), "www.nambrix.com");
  }
}

// Writes two lowercase digits per byte, high half first: 0xA5 becomes "a5". The record and the
// manifest both use this form, so their checksums are equal as text.
std::string Md5Hex(const std::string& data) {
  uint8_t d[16];
  Md5Digest(data.data(), data.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

TEST(AboutDialogTest, UpgradeOnlyForAVerifiedNewestDownload) {
  // Keeps a proxy from the environment out of the way of the local server; programs differ in
  // which spelling they read.
  setenv("NO_PROXY", "*", 1);
  setenv("no_proxy", "*", 1);
  const fs::path docs = cxtest::MakeScratchDir("docs");
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  reg::Key::DeleteTree(nxupdate::RecordKeyPath("Corvalux"));
  cxtest::HttpsTestServer server(cxtest::MakeScratchDir("server"));
  UpdaterTransferSettings transfer;
  transfer.caFile = server.CaFile().string();
  transfer.connectTimeoutSeconds = 5;
  transfer.lowSpeedSeconds = 1;
  // Lies below the 20 seconds that the test waits for the updater to become idle, so a stalled
  // manifest fetch gives up within that wait.
  transfer.manifestTimeoutSeconds = 10;
  nxupdate_set_transfer_settings(transfer);
  std::vector<fs::path> opened;
  // Records the path and reports success instead of launching anything.
  nxupdate_set_shell_open([&](const fs::path& p) {
    opened.push_back(p);
    return true;
  });
  // A verified earlier download of a newer version.
  const std::string bytes(5000, 'x');
  const fs::path folder = *nxupdate::DownloadFolder("Corvalux");
  cxtest::WriteFile(folder / "setup-old.bin", bytes);
  auto key = reg::Key::Create(nxupdate::RecordKeyPath("Corvalux"));
  ASSERT_TRUE(key);
  key->SetString("version", kNewer);
  key->SetString("md5", Md5Hex(bytes));
  key->SetString("setup", "setup-old.bin");
  key->SetDword("time", static_cast<uint32_t>(std::time(nullptr) - 60));
  // Names the same version, checksum and file as the stored record. The server gets no route for
  // the setup file itself, so the offer has to rest on the copy already on disk.
  const std::string manifest = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<version ver=\"") + kNewer +
                               "\" md5=\"" + Md5Hex(bytes) + "\" setup=\"setup-old.bin\"></version>\n";
  server.SetRoute("/u/m.xml", {.body = manifest});

  nxupdate_init(kCurrent);
  ASSERT_TRUE(nxupdate_update(server.Url("/u/m.xml").c_str()));
  // Before the server has confirmed it, nothing is offered.
  {
    CAboutDlg dlg(nullptr, Facts());
    // The check runs in the background and may be done already, so the hidden button is only
    // demanded while no update is ready.
    if (!nxupdate_update_ready()) {
      EXPECT_FALSE(dlg.UpgradeButton()->IsShown());
    }
  }
  ASSERT_TRUE(nxupdate_wait_idle(std::chrono::seconds(20)));
  ASSERT_TRUE(nxupdate_offers_update());
  {
    CAboutDlg dlg(nullptr, Facts());
    EXPECT_TRUE(dlg.UpgradeButton()->IsShown());
    wxCommandEvent click(wxEVT_BUTTON, dlg.UpgradeButton()->GetId());
    click.SetEventObject(dlg.UpgradeButton());
    // Hands the click straight to the button's handler, so the box need not be on screen.
    dlg.UpgradeButton()->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder / "setup-old.bin");
  }
  // A fresh start without a check offers nothing.
  nxupdate_init(kCurrent);
  CAboutDlg dlg(nullptr, Facts());
  EXPECT_FALSE(dlg.UpgradeButton()->IsShown());
  // The hook refers to the local list of opened paths and must not outlive it.
  nxupdate_set_shell_open(nullptr);
}

}  // namespace
