#pragma once
// The About box: product, copyright, version, the system it runs on, the
// build, the maker's web link and, when a verified newest download waits,
// the button that runs it. Ctrl+C copies its texts.
#include <wx/dialog.h>

#include <string>

class wxButton;
class wxStaticText;
class wxWindow;

struct AboutBoxFacts {
  std::string appName;
  std::string appDisplayName;
  std::string companyName;
  std::string url;         // configured address (may be "0")
  std::string urlDisplay;  // configured display text (may be "0")
  std::string versionText; // configured `ver`
};

class CAboutDlg : public wxDialog {
 public:
  CAboutDlg(wxWindow* parent, const AboutBoxFacts& facts);
  // The texts Ctrl+C copies, one per line.
  wxString CopyText() const;
  void CopyToClipboard() const;
  wxButton* UpgradeButton() const { return upgrade_; }
  // The link window (a hyperlink for a web address, plain text otherwise),
  // or null when hidden.
  wxWindow* Link() const { return link_; }
  wxString Text(int id) const;

 private:
  wxButton* upgrade_ = nullptr;
  wxWindow* link_ = nullptr;
  std::string linkText_;
};

// The About command (57664) on the main frame.
void BindAboutCommand(wxWindow& main);
