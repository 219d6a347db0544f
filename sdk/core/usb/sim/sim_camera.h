#pragma once
// The simulated camera. VEXOLAR_SIM holds a comma-separated list of
// hexadecimal product ids (e.g. "6510,4008"); each adds one simulated camera
// of that model to enumeration. It answers the vendor requests the models
// send, keeps a journal of them, derives the frame geometry from the
// registers the model wrote and streams Bayer frames of its scene over the
// bulk pipe the way the model's firmware does.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/core/usb/sim/sim_sky.h"
#include "sdk/core/usb/usb_backend.h"

namespace sim {

// One control request as the camera saw it.
struct JournalEntry {
  std::chrono::steady_clock::time_point time;
  uint8_t requestType = 0;  // bmRequestType
  uint8_t request = 0;
  uint16_t value = 0;       // as sent
  uint16_t index = 0;       // as sent
  uint16_t length = 0;
  // For masked register requests the register and data with the mask
  // removed; else value and index again.
  uint16_t plainValue = 0;
  uint16_t plainIndex = 0;
  bool masked = false;
  std::vector<uint8_t> dataOut;  // host-to-device data
};

// Fault switches for tests.
enum class Fault : unsigned {
  NoHandshake = 1u << 0,   // the self-check answers a byte other than 8
  Silence = 1u << 1,       // bulk reads never complete
  ShortReads = 1u << 2,    // the second packet of every frame comes back short
  ReadError = 1u << 3,     // every bulk read fails with a transfer error
  Removal = 1u << 4,       // the camera disappears after RemoveAfterFrames frames
  CorruptBlob = 1u << 5,   // the parameter blob's length word is out of range
  // DuskoA's sensor never reports itself up (register 301E).
  SensorNeverReady = 1u << 12,
  // DuskoA lets no triggered frame through: frame counts other than free
  // running are ignored.
  TriggersUnanswered = 1u << 13,
  BadAcks = 1u << 14,  // register writes and the DMA clear answer 7 instead of 8
  Busy = 1u << 15,     // another program holds the device: it does not open
};

// What the simulated sensor looks at.
// - Chart (the default): the test chart of sim_chart.h, exposed through the
//   model's colour sensor (sim_sensor.h): each colour site sees a mix of
//   the scene's colours that the model's default colour matrix undoes, with
//   the sensitivity its white-balance preset gains correct (so a model with
//   presets shows a greenish picture without them), the black level the
//   model writes to a sensor that takes one, shot and read noise, the full
//   well and, for the models with a raw table, the converter's response
//   that table straightens; lit by the exposure and gain the registers
//   stand for.
// Two plain test patterns, horizontal ramps without noise that scale with
// the exposure time and gain written, for tests that want sample values
// they can work out:
// - Neutral: a grey scene as the model's sensor delivers it: every colour
//   site of a 2 x 2 cell gets the same value, divided by the model's preset
//   gain for that colour where the model has presets, so the model's
//   default processing shows it grey.
// - Coloured: a mosaic in the model's Bayer layout with green strongest
//   (green 100, red 40, blue 60 before the ramp), for tests that must tell
//   the colour sites apart.
// VEXOLAR_SIM_SCENE=neutral or =coloured chooses a test pattern for cameras
// made after it was set (for processes that reach the simulated cameras
// only through the library).
enum class Scene { Chart, Neutral, Coloured };

// A snapshot of the sensor-side state the camera derived from the writes.
struct SensorState {
  uint32_t width = 0;        // samples per row of the frames sent
  uint32_t height = 0;       // rows
  bool sample16 = false;     // two bytes a sample
  uint32_t packetBytes = 0;  // bytes per bulk packet of the firmware
  uint32_t rows = 0;         // exposure rows last written
  uint32_t gainCode = 0;     // gain register last written
  uint32_t column0 = 0;      // the frame's first column in the mode's full row
  uint32_t modeWidth = 0;    // samples of the mode's full row (0: the frame's)
  bool streaming = false;
  uint64_t framesSent = 0;
};

class SimCamera {
 public:
  explicit SimCamera(uint16_t productId);
  ~SimCamera();

  uint16_t ProductId() const { return productId_; }

  // Journal of control requests since the last ClearJournal.
  std::vector<JournalEntry> Journal() const;
  void ClearJournal();

  void SetFault(Fault f, bool on);
  bool HasFault(Fault f) const;
  void ClearFaults();
  void RemoveAfterFrames(uint64_t frames);  // with Fault::Removal
  bool Removed() const;
  // Whether an opened device holds the camera; a second open is refused.
  bool Claimed() const;
  bool TryClaim();
  void ReleaseClaim();

  // Contents served by the parameter-blob request (at most 8192 bytes; the
  // first four bytes are the length word). Default: a small valid blob.
  void SetParameterBlob(std::vector<uint8_t> blob);
  // EEPROM and UART contents.
  std::vector<uint8_t> Eeprom() const;
  std::vector<uint8_t> UartSent() const;
  void SetUartReply(std::vector<uint8_t> bytes);
  // Answers of the version requests (at most 16 bytes each are sent).
  void SetVersionTexts(std::string firmware, std::string hardware);
  // LED (led, state, period) and ST4 (direction, duration ms) last asked for.
  struct LedState {
    uint16_t led = 0, state = 0, period = 0;
  };
  LedState Led() const;

  // The chart or a test pattern (and no sky).
  void SetScene(Scene scene);
  Scene CurrentScene() const;
  // Points the camera at the simulated sky (seed, stars, drift, rotation,
  // seeing, noise): a star field or a planet, rendered as the model's
  // mosaic and lit by the exposure and gain written.
  void SetScene(const SkyParams& sky);
  // The sky the camera looks at; false while it shows the chart or a test pattern.
  bool Sky(SkyParams* sky) const;

  SensorState Sensor() const;
  uint16_t SensorRegister(uint16_t reg) const;
  // FPGA-side registers, and for the Sony models every register written
  // through the FPGA (SPI, mode, line length, frame length).
  uint16_t FpgaRegister(uint16_t reg) const;
  // The tone table uploaded to the on-camera image processor.
  std::vector<uint16_t> ProcessorTable() const;
  // TrelkB's sensor registers as written over SPI.
  uint8_t SpiRegister(uint16_t reg) const;
  // What the scene is multiplied by in the next frame: the exposure the
  // written timing stands for and the gain (for the Sony models from frame
  // length, shutter start, line length and gain registers).
  double SceneFactor() const;
  // Frame period the camera runs at: bounded to a few tens of ms, except
  // the Sony models, which run at their mode's nominal rate.
  std::chrono::microseconds FramePeriod() const;

  // --- used by the simulated device ------------------------------------------
  UsbStatus Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                    uint8_t* data, uint16_t length, uint32_t* transferred);
  // Fills one bulk read of `length` bytes; false while no data is due yet
  // (`due` then tells when). `status`/`bytes` describe the completion.
  bool ServeBulk(uint8_t* buffer, uint32_t length, std::chrono::steady_clock::time_point now,
                 std::chrono::steady_clock::time_point* due, UsbStatus* status, uint32_t* bytes);
  void OnOpen();
  void OnClose();

 private:
  struct State;
  struct Renderer;
  mutable std::mutex mutex_;
  std::unique_ptr<State> s_;
  // Drawing a frame: taken without mutex_ held, or before it.
  std::mutex renderMutex_;
  std::unique_ptr<Renderer> render_;
  const uint16_t productId_;
};

// The simulated cameras of the current VEXOLAR_SIM value, in list order
// (the list is rebuilt when the variable changes). Malformed entries and
// ids 0 are skipped.
std::vector<std::shared_ptr<SimCamera>> Cameras();
// The simulated camera with that enumeration id, or null.
std::shared_ptr<SimCamera> Find(const std::string& id);
// Forgets every simulated camera (the next call re-reads VEXOLAR_SIM).
void Reset();

// The scene VEXOLAR_SIM_SCENE names ("neutral", "coloured"; anything else
// the chart).
Scene SceneFromEnvironment();

// VEXOLAR_SIM_PAN: pixels a frame by which the chart's view slides across
// its board (sim_chart.h), for cameras made after it was set; 0 (still)
// when unset or not a positive number.
double PanFromEnvironment();

// One VEXOLAR_SIM entry: a hexadecimal product id, optionally followed by
// ":stars" or ":planet" for a camera that looks at the simulated sky.
struct SimEntry {
  uint16_t productId = 0;
  bool sky = false;
  SkyKind kind = SkyKind::Stars;
};
// Parses a VEXOLAR_SIM value; malformed entries (and unknown scenes) are skipped.
std::vector<SimEntry> ParseSimEntries(const char* text);
// The product ids of ParseSimEntries.
std::vector<uint16_t> ParseSimList(const char* text);

// An opened simulated device.
std::unique_ptr<UsbDevice> OpenDevice(const std::shared_ptr<SimCamera>& camera);

// The frame number every scene carries in its first four samples.
uint32_t FrameNumberOf(const uint8_t* frame, bool sample16);

}  // namespace sim
