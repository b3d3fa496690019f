// The Windows serial backend's view of the device tree: a USB adapter's port name, friendly
// name and latency timer as SetupAPI gives them. The device is made for the test, which is
// done only under Wine (a throwaway prefix); on a real Windows machine the test is skipped
// rather than add a device to the machine's tree.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "link/usb_latency.h"
#include "link/win32_serial_device.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
//
#include <devguid.h>
#include <setupapi.h>

namespace korvex::link {
namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A serial port device in the Ports class as an adapter's driver leaves it: the port name
// and, when given, the latency timer among its parameters. Removed again at the end.
class FakePortDevice {
 public:
  FakePortDevice(const wchar_t* instance, const wchar_t* portName, const wchar_t* friendlyName,
                 std::optional<DWORD> latencyTimerMs)
      : set_(SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr)) {
    device_.cbSize = sizeof(device_);
    if (set_ == INVALID_HANDLE_VALUE ||
        !SetupDiCreateDeviceInfoW(set_, instance, &GUID_DEVCLASS_PORTS, nullptr, nullptr, 0,
                                  &device_) ||
        !SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr)) {
      return;
    }
    registered_ = true;
    SetupDiSetDeviceRegistryPropertyW(
        set_, &device_, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendlyName),
        static_cast<DWORD>((wcslen(friendlyName) + 1) * sizeof(wchar_t)));
    HKEY key =
        SetupDiCreateDevRegKeyW(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) return;
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                   static_cast<DWORD>((wcslen(portName) + 1) * sizeof(wchar_t)));
    if (latencyTimerMs) {
      RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&*latencyTimerMs), sizeof(DWORD));
    }
    RegCloseKey(key);
    made_ = true;
  }
  ~FakePortDevice() {
    if (registered_) SetupDiRemoveDevice(set_, &device_);
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  FakePortDevice(const FakePortDevice&) = delete;
  FakePortDevice& operator=(const FakePortDevice&) = delete;

  bool Made() const { return made_; }

 private:
  HDEVINFO set_;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  bool made_ = false;
};

std::optional<PortDevice> Find(const std::vector<PortDevice>& devices, const std::string& port) {
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const PortDevice& d) { return d.portName == port; });
  if (found == devices.end()) return std::nullopt;
  return *found;
}

TEST(Win32PortDevicesTest, AnAdaptersLatencyTimerIsReadFromItsDeviceParameters) {
  if (!UnderWine()) GTEST_SKIP() << "adds devices to the machine's tree: run under Wine only";
  const FakePortDevice usb(L"ROOT\\PORTS\\7041", L"COM41", L"USB Serial Port (COM41)", 16);
  const FakePortDevice uart(L"ROOT\\PORTS\\7042", L"COM42", L"Communications Port (COM42)",
                            std::nullopt);
  ASSERT_TRUE(usb.Made());
  ASSERT_TRUE(uart.Made());

  const std::vector<PortDevice> devices = PresentPortDevices();
  const std::optional<PortDevice> adapter = Find(devices, "COM41");
  ASSERT_TRUE(adapter.has_value());
  EXPECT_EQ(adapter->friendlyName, "USB Serial Port (COM41)");
  EXPECT_EQ(adapter->latencyTimerMs, 16);
  const std::optional<PortDevice> plain = Find(devices, "COM42");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->latencyTimerMs, std::nullopt);

  const std::optional<AdapterLatency> latency = ComPortLatency(devices, "com41");
  ASSERT_TRUE(latency.has_value());
  EXPECT_EQ(latency->timerMs, 16);
  EXPECT_EQ(latency->setting, LatencySetting::kDeviceParameters);
  EXPECT_EQ(ComPortLatency(devices, "COM42"), std::nullopt);
}

}  // namespace
}  // namespace korvex::link

#endif  // _WIN32
