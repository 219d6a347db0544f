// The application object for real under Xvfb: start-up to a main frame in
// each edition, the start-up failures with their messages and exit code 0,
// the single instance across two processes, the splash and shutdown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/shell/engine/splash_file.h"
#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/splash_wnd.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/win/win_types.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The test program lives in <build>/bin beside the program under test.
fs::path BuildDir() { return paths::ExecutableDir().value_or(fs::current_path()).parent_path(); }

fs::path ConfigOf(const char* edition) { return BuildDir() / "config" / edition / "corvalux.exml"; }

// A splash file with a 200x80 24-bit picture.
fs::path MakeSplash(const fs::path& dir) {
  const int w = 200, h = 80;
  const uint32_t stride = ((w * 24 + 31) / 32) * 4;
  std::vector<uint8_t> bmp(54 + stride * h);
  BITMAPFILEHEADER fh{0x4D42, uint32_t(bmp.size()), 0, 0, 54};
  BITMAPINFOHEADER ih{};
  ih.biSize = 40;
  ih.biWidth = w;
  ih.biHeight = h;
  ih.biPlanes = 1;
  ih.biBitCount = 24;
  std::memcpy(bmp.data(), &fh, 14);
  std::memcpy(bmp.data() + 14, &ih, 40);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.data() + 54 + y * stride + x * 3;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y * 3);
      p[2] = 0x80;
    }
  uint8_t key[kSplashKeyHeaderSize];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 11 + 3);
  const auto file = MakeSplashFile(bmp, key);
  const fs::path path = dir / "corvalux.dis";
  cxtest::WriteFile(path, std::string(file.begin(), file.end()));
  return path;
}

// Makes a CScopeApp beside the test's own wx application: the object is
// used as the application object while wx keeps running the test's.
class AppUnderTest {
 public:
  AppUnderTest() {
    wxAppConsole* test = wxApp::GetInstance();
    app_ = new CScopeApp;
    wxApp::SetInstance(test);
  }
  ~AppUnderTest() {
    if (wxFrame* f = app_->MainFrame()) {
      f->Destroy();
      cxtest::PumpEvents();
    }
    if (CSplashWnd* s = app_->SplashWindow()) s->Destroy();
    cxtest::PumpEvents();
    wxAppConsole* test = wxApp::GetInstance();
    delete app_;
    wxApp::SetInstance(test);
  }
  CScopeApp* operator->() { return app_; }
  CScopeApp& operator*() { return *app_; }

 private:
  CScopeApp* app_;
};

ScopeStartOptions Options(const char* edition) {
  ScopeStartOptions o;
  o.exeDir = BuildDir() / "bin";
  o.configFile = ConfigOf(edition);
  o.splashFile = cxtest::MakeScratchDir("nosplash") / "none.dis";
  o.singleInstance = false;
  return o;
}

TEST(ScopeApp, StartsToAMainFrameInEachEdition) {
  for (const char* edition : {"microscopy", "astronomy"}) {
    SCOPED_TRACE(edition);
    // Both editions' files name the same company and program: start each
    // from an empty profile.
    reg::Key::DeleteTree("Software");
    MessageBoxTestHook boxes;
    AppUnderTest app;
    ScopeStartOptions o = Options(edition);
    o.splashFile = MakeSplash(cxtest::MakeScratchDir("splash"));
    ASSERT_TRUE(app->InitInstance(o));
    EXPECT_TRUE(boxes.Calls().empty());
    const bool astro = std::string(edition) == "astronomy";
    EXPECT_EQ(app->IsAstronomy(), astro);
    wxFrame* frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle().utf8_string(), app->Identity().appName);
    // The splash shows above the frame and is gone 2000 ms later.
    ASSERT_NE(app->SplashWindow(), nullptr);
    EXPECT_EQ(app->SplashWindow()->Picture().GetSize(), wxSize(200, 80));
    cxtest::PumpEvents();
    cxtest::SaveScreenshot(app->SplashWindow(), std::string("splash_") + edition);
    EXPECT_TRUE(cxtest::PumpUntil([&] { return app->SplashWindow() == nullptr; }, std::chrono::milliseconds(6000)));
    // The edition's own formats lead the format table.
    ASSERT_FALSE(app->FormatTable().Entries().empty());
    EXPECT_EQ(app->FormatTable().Entries()[0].extension, astro ? "ser" : "zvq");
    EXPECT_EQ(app->Settings().quickSaveExt, astro ? "png" : "jpg");
    EXPECT_EQ(app->Settings().uiStyle, astro ? 4 : 1);  // astronomy forces obsidian black
    cxtest::SaveScreenshot(frame, std::string("main_frame_") + edition);
    app->ExitInstance();
  }
}

TEST(ScopeApp, KeyInputRemovesTheSplash) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ScopeStartOptions o = Options("microscopy");
  o.splashFile = MakeSplash(cxtest::MakeScratchDir("splash"));
  ASSERT_TRUE(app->InitInstance(o));
  ASSERT_NE(app->SplashWindow(), nullptr);
  // A click elsewhere removes it and goes on to its window.
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(app->MainFrame());
  EXPECT_FALSE(app->PreTranslateMessage(click));
  cxtest::PumpEvents();
  EXPECT_EQ(app->SplashWindow(), nullptr);
  app->ExitInstance();
}

TEST(ScopeApp, StartupFailuresShowTheirMessage) {
  const fs::path dir = cxtest::MakeScratchDir("bad");
  cxtest::WriteFile(dir / "damaged.exml", std::string(300, 'x'));
  struct Case {
    const char* what;
    std::function<void(ScopeStartOptions&)> change;
    std::string message;
  } cases[] = {
      {"missing configuration", [&](ScopeStartOptions& o) { o.configFile = dir / "none.exml"; },
       "The exml file is missing."},
      {"damaged configuration", [&](ScopeStartOptions& o) { o.configFile = dir / "damaged.exml"; },
       "The exml file is corrupted."},
      {"missing camera SDK", [&](ScopeStartOptions& o) { o.exeDir = dir; }, "libvexolar.so is missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBoxTestHook boxes;
    AppUnderTest app;
    ScopeStartOptions o = Options("microscopy");
    c.change(o);
    EXPECT_FALSE(app->InitInstance(o));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, c.message);
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
    EXPECT_EQ(app->MainFrame(), nullptr);
  }
}

TEST(ScopeApp, ShutdownWritesTheSettings) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(Options("microscopy")));
  const AppProfile& p = app->Profile();
  app->MutableSettings().quickSaveTitle = "Slide";
  app->FormatTable().Entries()[1].enabled = 0;
  const std::string disabled = app->FormatTable().Entries()[1].extension;
  app->AddToRecentFileList("/data/a.png");
  EXPECT_EQ(app->ApplyUIStyle(42), 10);
  EXPECT_EQ(p.GetInt("Settings", "UIStyle", -1), 10);
  app->OnResetWindowLayout();
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls()[0].text.find(app->Identity().appName), std::string::npos);
  app->ExitInstance();
  EXPECT_EQ(p.GetString("titleext", "title", ""), "Slide");
  EXPECT_EQ(p.GetString("titleext", "ext", ""), "jpg");
  EXPECT_EQ(p.GetInt("Auto", "filenameFormat", -1), 4);
  EXPECT_EQ(p.GetString("titleext", "dir", ""), fs::current_path().string());
  EXPECT_EQ(p.GetInt("filefmt", disabled, 1), 0);
  EXPECT_EQ(p.GetString("Recent File List", "File1", ""), "/data/a.png");
  EXPECT_EQ(static_cast<uint32_t>(p.GetInt("Ui", "ResetLayout", 0)), kResetLayoutMark);

  // The next start reads what the last one left: the style, the reset of
  // the layout (once), the recent file.
  AppUnderTest again;
  ASSERT_TRUE(again->InitInstance(Options("microscopy")));
  EXPECT_EQ(again->Settings().uiStyle, 10);
  EXPECT_FALSE(again->SavedLayoutWasCurrent());
  EXPECT_EQ(p.GetInt("Ui", "ResetLayout", -1), 0);
  EXPECT_EQ(again->RecentFiles()->Paths(), std::vector<std::string>{"/data/a.png"});
  EXPECT_EQ(again->Settings().quickSaveTitle, "Slide");
  again->ExitInstance();
}

TEST(ScopeApp, CommandLineFileThatDoesNotExistIsReported) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ScopeStartOptions o = Options("microscopy");
  o.args = {"/no/such/picture.png"};
  ASSERT_TRUE(app->InitInstance(o));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls()[0].text.find("/no/such/picture.png"), std::string::npos);
  EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONINFORMATION);
  app->ExitInstance();
}

// ------------------------------------------------------------------ as a child process

struct Child {
  pid_t pid = -1;
  fs::path log;
};

// An installation of the program in `root`: bin/corvalux (a copy, so the
// program's folder is bin), its libraries linked in, and the configuration
// one folder up.
fs::path Install(const fs::path& root, const std::string& configBytes, bool withCameraSdk = true) {
  fs::create_directories(root / "bin");
  fs::copy_file(BuildDir() / "bin" / "corvalux", root / "bin" / "corvalux");
  for (const auto& e : fs::directory_iterator(BuildDir() / "bin")) {
    const std::string name = e.path().filename().string();
    if (name.size() > 3 && name.substr(name.size() - 3) == ".so") {
      if (!withCameraSdk && name == "libvexolar.so") continue;
      fs::create_symlink(e.path(), root / "bin" / name);
    }
  }
  if (!configBytes.empty()) cxtest::WriteFile(root / "corvalux.exml", configBytes);
  return root / "bin" / "corvalux";
}

Child Start(const fs::path& exe, const fs::path& runtimeDir, const std::string& tag) {
  Child c;
  c.log = cxtest::MakeScratchDir("log") / (tag + ".log");
  c.pid = fork();
  if (c.pid == 0) {
    FILE* f = std::freopen(c.log.c_str(), "w", stderr);
    (void)f;
    setenv("CORVALUX_TEST_HOOKS", "1", 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    setenv("VEXOLAR_SIM", "6510", 1);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return c;
}

// Waits at most `timeout` for the child; kills it when it is still running.
// Returns its exit code, or -1 when it had to be killed.
int WaitOrKill(Child& c, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  return -1;
}

bool WaitForLog(const Child& c, const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cxtest::ReadFile(c.log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

fs::path PrivateRuntimeDir() {
  const fs::path d = cxtest::MakeScratchDir("runtime");
  fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
  return d;
}

TEST(ScopeAppProcess, StartupFailuresEndWithExitCodeZero) {
  const std::string good = cxtest::ReadFile(ConfigOf("microscopy"));
  struct Case {
    const char* what;
    std::string config;
    bool sdk;
    std::string message;
  } cases[] = {
      {"missing configuration", "", true, "The exml file is missing."},
      {"damaged configuration", std::string(500, '\x01'), true, "The exml file is corrupted."},
      {"missing camera SDK", good, false, "libvexolar.so is missing."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path exe = Install(cxtest::MakeScratchDir("inst" + std::to_string(++n)), c.config, c.sdk);
    Child child = Start(exe, PrivateRuntimeDir(), "fail" + std::to_string(n));
    EXPECT_EQ(WaitOrKill(child, std::chrono::seconds(30)), 0);
    EXPECT_NE(cxtest::ReadFile(child.log).find("message: " + c.message), std::string::npos)
        << cxtest::ReadFile(child.log);
  }
}

TEST(ScopeAppProcess, SecondStartRaisesTheFirstAndExits) {
  const fs::path exe = Install(cxtest::MakeScratchDir("inst"), cxtest::ReadFile(ConfigOf("astronomy")));
  const fs::path runtime = PrivateRuntimeDir();
  Child first = Start(exe, runtime, "first");
  ASSERT_TRUE(WaitForLog(first, "started astronomy", std::chrono::seconds(30))) << cxtest::ReadFile(first.log);
  Child second = Start(exe, runtime, "second");
  EXPECT_EQ(WaitOrKill(second, std::chrono::seconds(30)), 0);
  EXPECT_NE(cxtest::ReadFile(second.log).find("another instance is running"), std::string::npos);
  EXPECT_EQ(cxtest::ReadFile(second.log).find("started"), std::string::npos);
  EXPECT_TRUE(WaitForLog(first, "raise request", std::chrono::seconds(10))) << cxtest::ReadFile(first.log);
  kill(first.pid, SIGTERM);
  WaitOrKill(first, std::chrono::seconds(10));
}

}  // namespace
