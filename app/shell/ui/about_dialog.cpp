/*
 * Builds the modal About box from a set of text facts and serves its copy command. The constructor
 * first creates the controls with placeholder texts, runs the resource translation over them, and
 * then finds the variable labels again by id to fill in their real values. The copy path goes the
 * other way, reading the finished labels back from the window, so what is copied is what is shown.
 * The menu handler gathers the facts afresh from the running application each time the command is
 * chosen.
 */
#include "app/shell/ui/about_dialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/engine/about_rules.h"
#include "app/services/app_identity.h"
#include "app/shell/engine/updater/nxupdate.h"
#include "app/shell/ui/scope_app.h"
#include "platform/lirrak/lirrak.h"

namespace {

constexpr int kProductText = 1141;
constexpr int kCopyrightText = 1182;
constexpr int kVersionText = 1192;
constexpr int kCompatibleText = 1202;
constexpr int kBuildText = 1177;
constexpr int kUpgradeButton = 1092;
constexpr int kWebLink = 1138;

wxString Word(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent, const AboutBoxFacts& facts) : wxDialog(parent, wxID_ANY, "About Corvalux") {
  SetName("IDD_ABOUTBOX");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
            wxALL, 10);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  // The id given here is what the later FindWindow calls and Text() look the label up by, so each
  // needs its own.
  auto addText = [&](int id, const wxString& text, const char* name) {
    auto* t = new wxStaticText(this, id, text);
    t->SetName(name);
    texts->Add(t, 0, wxBOTTOM, 4);
    return t;
  };
  addText(kProductText, "Corvalux", "product");
  addText(kCopyrightText, "Copyright (C) 2015-2026", "copyright");
  addText(kVersionText, "Version", "version");
  addText(kCompatibleText, "Compatible", "compatible");
  addText(kBuildText, "Built", "build");
  body->Add(texts, 1, wxEXPAND | wxTOP | wxRIGHT, 10);
  top->Add(body, 1, wxEXPAND);
  // The link keeps the resource's text when the configuration gives only
  // an address.
  const AboutLink link = MakeAboutLink(facts.url, facts.urlDisplay, kDefaultUrl);
  if (link.visible) {
    // Kept beside the control because CopyText takes the link's text from here and not from the
    // window.
    linkText_ = link.text;
    if (link.opens)
      link_ = new wxHyperlinkCtrl(this, kWebLink, wxString::FromUTF8(link.text), wxString::FromUTF8(link.target));
    else
      link_ = new wxStaticText(this, kWebLink, wxString::FromUTF8(link.text));
    link_->SetName("link");
    top->Add(link_, 0, wxLEFT | wxRIGHT, 10);
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  upgrade_ = new wxButton(this, kUpgradeButton, "Software upgrade");
  upgrade_->SetName("upgrade");
  row->Add(upgrade_, 0);
  row->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  row->Add(ok, 0);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizer(top);
  // Runs before the labels below are set, so the built, product, version and system texts are the
  // ones that remain. Moved to the end, it could replace them.
  lirrak_dialog(this, "IDD_ABOUTBOX");

  static_cast<wxStaticText*>(FindWindow(kBuildText))
      ->SetLabel(wxString::Format("%s: %s %s", Word("ids_corvalux_about_built"), __DATE__, __TIME__));
  static_cast<wxStaticText*>(FindWindow(kProductText))
      ->SetLabel(wxString::FromUTF8(AboutProductText(facts.appDisplayName, facts.companyName, facts.appName)));
  SetTitle(wxString::Format("%s %s", Word("ids_corvalux_about_about"), wxString::FromUTF8(facts.appName)));
  static_cast<wxStaticText*>(FindWindow(kVersionText))
      ->SetLabel(wxString::FromUTF8(AboutVersionText(lirrak_string("ids_version"), facts.versionText)));
  // The system it runs on, as the desktop names it.
  static_cast<wxStaticText*>(FindWindow(kCompatibleText))
      ->SetLabel(wxString::Format("%s: %s", Word("ids_compatible"), wxGetOsDescription()));
  // Only a verified download that is still the newest is offered.
  upgrade_->Show(nxupdate_offers_update());
  upgrade_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { nxupdate_check(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.ControlDown() && (e.GetKeyCode() == 'C' || e.GetKeyCode() == 'c')) {
      CopyToClipboard();
      // No Skip here: the key is used up and does not reach the focused control as well.
      return;
    }
    // Other keys go on, so that Enter and Escape still close the dialog.
    e.Skip();
  });
  // Sized only now, since the final labels differ in width from the placeholders and the upgrade
  // button may be hidden. Centring needs that final size.
  Fit();
  Centre();
}

// An id with no window gives an empty string, which CopyText passes on as an empty entry.
wxString CAboutDlg::Text(int id) const {
  const wxWindow* w = FindWindow(id);
  return w ? w->GetLabel() : wxString();
}

wxString CAboutDlg::CopyText() const {
  std::vector<std::string> texts;
  for (int id : {kProductText, kCopyrightText, kVersionText, kBuildText}) texts.push_back(Text(id).utf8_string());
  texts.push_back(link_ ? linkText_ : std::string());
  return wxString::FromUTF8(AboutCopyText(texts));
}

void CAboutDlg::CopyToClipboard() const {
  const wxString text = CopyText();
  // Holds the clipboard open until the function returns. When it can't be opened, nothing is
  // copied.
  wxClipboardLocker lock;
  if (!lock) return;
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(text));
}

void BindAboutCommand(wxWindow& main) {
  wxWindow* frame = &main;
  main.Bind(wxEVT_MENU, [frame](wxCommandEvent&) {
    AboutBoxFacts facts;
    // Without an application object the box still opens, with empty facts.
    if (CScopeApp* app = CScopeApp::Instance()) {
      const AppIdentity& id = app->Identity();
      const ExmlConfig& c = app->Config();
      facts.appName = id.appName;
      facts.appDisplayName = c.appDisplayName;
      facts.companyName = id.companyName;
      facts.url = id.url;
      facts.urlDisplay = c.urlDisplay;
      facts.versionText = c.versionText;
    }
    CAboutDlg dlg(frame, facts);
    dlg.ShowModal();
  }, CommandToWxId(ID_APP_ABOUT));
}
