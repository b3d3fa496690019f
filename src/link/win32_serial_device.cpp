/*
 * Opens a Windows COM device for raw 8-bit transfers and lists the machine's serial ports for the
 * shared SerialDevice interface. Open sets the driver queues, the time-outs and the device-control
 * block, then looks up the adapter's latency timer through PresentPortDevices and ComPortLatency.
 * That lookup happens only when the port name differs from the last one looked up. Reading never
 * blocks by itself: QueuedInput and ReadByte go by the driver's queue count from ClearCommError.
 * WaitForInput makes the one timed read; the byte it takes is kept in pending_/hasPending_, which
 * ReadByte and QueuedInput look at first and which Open and Close reset.
 */
#ifdef _WIN32

#include "link/win32_serial_device.h"

#include <optional>

#include "link/usb_latency.h"
#include "shell/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The device-class GUIDs are defined (not only declared) where initguid.h comes first.
#include <initguid.h>
//
#include <devguid.h>
#include <setupapi.h>

namespace korvex::link {

namespace {

// The registry key where serial drivers list their device names (as value names) with the port
// names they serve (as string data); ListPorts enumerates it.
constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The value under which drivers that have a latency timer keep it among the device's
// parameters, in ms.
constexpr const wchar_t* kLatencyTimerValue = L"LatencyTimer";

HANDLE AsHandle(void* h) {
  return static_cast<HANDLE>(h);
}

// All five time-outs 0: reads are issued only for queued bytes, writes return when the bytes
// are handed over.
void SetImmediateTimeouts(HANDLE h) {
  // A zero-filled COMMTIMEOUTS. ReadByte asks for one byte only after ClearCommError reports a
  // non-empty queue, so the read does not wait.
  COMMTIMEOUTS timeouts{};
  SetCommTimeouts(h, &timeouts);
}

// Maps the error from CreateFileA to the three open outcomes. Access denied counts as busy because
// the port is opened with share mode 0, so another holder of the device makes the open fail.
OpenResult DescribeWin32Failure(DWORD err, const std::string& name) {
  switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return {OpenError::kBusy, name + " is in use by another program."};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {OpenError::kMissing, name + " does not exist."};
    default:
      return {OpenError::kOther, "Cannot open " + name + " (error " + std::to_string(err) + ")."};
  }
}

// A string value of a device's registry key, or nullopt.
std::optional<std::string> StringValue(HKEY key, const wchar_t* name) {
  wchar_t text[256] = {};
  // One wide character is held back from the size given to the registry, so the zero-filled buffer
  // still ends in a terminator when the stored string has none.
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return shell::Utf8FromWide(text);
}

// A number value of a device's registry key, or nullopt.
std::optional<int> NumberValue(HKEY key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

std::vector<PortDevice> PresentPortDevices() {
  std::vector<PortDevice> ports;
  // Only devices of the Ports setup class that are present now; an enumeration failure gives an
  // empty list.
  HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    // The device's parameters: its port name and, where its driver has one, the latency timer.
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // A device whose parameter key cannot be opened is skipped, as is one without a PortName
    // string below.
    if (key == INVALID_HANDLE_VALUE) continue;
    PortDevice port;
    const std::optional<std::string> portName = StringValue(key, L"PortName");
    // Read before the key is closed; stays nullopt when the driver keeps no such value.
    port.latencyTimerMs = NumberValue(key, kLatencyTimerValue);
    RegCloseKey(key);
    if (!portName) continue;
    port.portName = *portName;
    wchar_t friendly[256] = {};
    if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(friendly),
                                          sizeof(friendly) - sizeof(wchar_t), nullptr)) {
      port.friendlyName = shell::Utf8FromWide(friendly);
    }
    ports.push_back(std::move(port));
  }
  // The device-info list is freed on every path past the handle check, as the loop only skips
  // entries and never returns.
  SetupDiDestroyDeviceInfoList(devices);
  return ports;
}

Win32SerialDevice::~Win32SerialDevice() {
  Close();
}

bool Win32SerialDevice::IsOpen() const {
  return handle_ != nullptr;
}

OpenResult Win32SerialDevice::Open(const std::string& name, std::uint32_t bitRate, char parity) {
  // Reopening an open device first releases the old handle and the pending byte.
  Close();
  const std::string path = "\\\\.\\" + name;
  // The "\\.\" prefix makes names such as "COM12" reachable, which the plain name form does not
  // reach above COM9. Share mode 0 keeps other programs off the port while it is open.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                         OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
  if (h == INVALID_HANDLE_VALUE) return DescribeWin32Failure(GetLastError(), name);

  // The results of the setup calls are not checked: a driver that refuses a setting still leaves
  // the port open and reported as success.
  SetupComm(h, kDriverQueueBytes, kDriverQueueBytes);
  SetImmediateTimeouts(h);

  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = bitRate;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  // DTR and RTS start low and neither handshake line gates sending; SetDtr and SetRts drive them
  // by hand later.
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = 0;
  dcb.XoffLim = 0;
  dcb.ByteSize = 8;
  // Only 'E'/'e' and 'O'/'o' select parity; any other character, 'N' included, gives no parity.
  // fParity stays FALSE, so received parity is not checked.
  if (parity == 'E' || parity == 'e') {
    dcb.Parity = EVENPARITY;
  } else if (parity == 'O' || parity == 'o') {
    dcb.Parity = ODDPARITY;
  } else {
    dcb.Parity = NOPARITY;
  }
  dcb.StopBits = ONESTOPBIT;
  SetCommState(h, &dcb);
  // A mask of 0 turns off comm event reporting.
  SetCommMask(h, 0);
  EscapeCommFunction(h, CLRDTR);
  EscapeCommFunction(h, CLRRTS);

  // The handle is stored only after setup, so IsOpen turns true together with the port's final
  // state.
  handle_ = h;
  hasPending_ = false;
  // The port is opened again at every change of bit rate; its device is looked up once.
  if (name != latencyLookedUpFor_) {
    // Open runs again at every bit-rate change, so the SetupAPI enumeration is done only when the
    // name changes; reopening "COM7" keeps the earlier result.
    latency_ = ComPortLatency(PresentPortDevices(), name);
    latencyLookedUpFor_ = name;
  }
  return OpenResult::Success();
}

void Win32SerialDevice::Close() {
  if (handle_ == nullptr) return;
  CloseHandle(AsHandle(handle_));
  handle_ = nullptr;
  hasPending_ = false;
}

std::size_t Win32SerialDevice::QueuedInput() {
  if (handle_ == nullptr) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  // The pending byte counts as queued input. If ClearCommError fails, only that byte is reported.
  if (!ClearCommError(AsHandle(handle_), &errors, &status)) return hasPending_ ? 1 : 0;
  return status.cbInQue + (hasPending_ ? 1 : 0);
}

bool Win32SerialDevice::ReadByte(std::uint8_t& b) {
  if (handle_ == nullptr) return false;
  // A byte taken by WaitForInput comes before any byte in the driver queue, which keeps the order
  // of arrival.
  if (hasPending_) {
    b = pending_;
    hasPending_ = false;
    return true;
  }
  DWORD errors = 0;
  COMSTAT status{};
  // An empty queue gives false at once rather than a read.
  if (!ClearCommError(AsHandle(handle_), &errors, &status) || status.cbInQue == 0) return false;
  DWORD got = 0;
  std::uint8_t byte = 0;
  if (!ReadFile(AsHandle(handle_), &byte, 1, &got, nullptr) || got != 1) return false;
  b = byte;
  return true;
}

bool Win32SerialDevice::Write(std::span<const std::uint8_t> bytes) {
  if (handle_ == nullptr) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
    // WriteFile may take fewer bytes than asked; the loop continues from the offset it reached. A
    // zero count ends it with false so that it cannot spin.
    if (!WriteFile(AsHandle(handle_), bytes.data() + done, chunk, &put, nullptr) || put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

bool Win32SerialDevice::WaitForInput(std::uint32_t timeoutMs) {
  if (handle_ == nullptr) return false;
  if (QueuedInput() > 0) return true;
  if (timeoutMs == 0) return false;
  // A read of one byte that returns as soon as a byte arrives or the time is up; the byte is
  // kept for the next ReadByte. Afterwards reads return at once again.
  COMMTIMEOUTS timeouts{};
  // With ReadIntervalTimeout and ReadTotalTimeoutMultiplier both MAXDWORD and a constant below
  // MAXDWORD, Windows returns as soon as one byte is there, or after the constant elapses with
  // none. With 50 ms and silence, the read returns empty after about 50 ms.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = timeoutMs;
  SetCommTimeouts(AsHandle(handle_), &timeouts);
  DWORD got = 0;
  std::uint8_t byte = 0;
  const BOOL ok = ReadFile(AsHandle(handle_), &byte, 1, &got, nullptr);
  // Restored before the result is looked at, whatever the read did, so later ReadByte calls keep
  // their behaviour.
  SetImmediateTimeouts(AsHandle(handle_));
  if (ok && got == 1) {
    pending_ = byte;
    hasPending_ = true;
    return true;
  }
  return false;
}

void Win32SerialDevice::SetDtr(bool on) {
  if (handle_ != nullptr) EscapeCommFunction(AsHandle(handle_), on ? SETDTR : CLRDTR);
}

void Win32SerialDevice::SetRts(bool on) {
  if (handle_ != nullptr) EscapeCommFunction(AsHandle(handle_), on ? SETRTS : CLRRTS);
}

bool Win32SerialDevice::Cts() {
  if (handle_ == nullptr) return false;
  DWORD status = 0;
  if (!GetCommModemStatus(AsHandle(handle_), &status)) return false;
  return (status & MS_CTS_ON) != 0;
}

std::vector<PortInfo> Win32SerialDevice::ListPorts() {
  std::vector<PortInfo> ports;
  HKEY key = nullptr;
  // Without access to the key, no ports are listed.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    char valueName[256];
    DWORD valueNameSize = sizeof(valueName);
    BYTE data[256];
    // One byte is held back so that the terminator written below stays inside the buffer.
    DWORD dataSize = sizeof(data) - 1;
    DWORD type = 0;
    const LONG result =
        RegEnumValueA(key, index, valueName, &valueNameSize, nullptr, &type, data, &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    // RegEnumValueA's byte count may or may not include the string's own terminator; the forced
    // zero, and the loop trimming trailing zeros, give the same port name either way.
    data[dataSize] = 0;
    std::string portName(reinterpret_cast<const char*>(data));
    while (!portName.empty() && portName.back() == '\0') portName.pop_back();
    // name is the port name, and description starts as the registry value name, which is the
    // driver's device name.
    ports.push_back({portName, valueName});
  }
  RegCloseKey(key);
  // The device's own name where Windows knows one; the driver's device name otherwise.
  const std::vector<PortDevice> devices = PresentPortDevices();
  for (PortInfo& port : ports) {
    for (const PortDevice& device : devices) {
      // Every device is compared, so when two devices report the same port name, the last one with
      // a friendly name decides the description.
      if (device.portName == port.name && !device.friendlyName.empty()) {
        port.description = device.friendlyName;
      }
    }
  }
  return ports;
}

}  // namespace korvex::link

#endif  // _WIN32
