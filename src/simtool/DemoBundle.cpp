#include "simtool/DemoBundle.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "images/BundleImages.h"
#include "sim/SimPresets.h"
#include "support/PrivateFolder.h"
#include "support/SafeReplace.h"
#include "support/SessionState.h"

namespace {

// What fills every image: text, so that whoever dumps a flash written with it sees at once
// that it is not a program.
constexpr const char* kDemoText = "QOR DEMO DATA, NOT FIRMWARE. ";
constexpr size_t kRecordBytes = 16;

// Image sizes: enough for the progress bar to move through a few packets, small enough that the
// demo's upgrade takes as long as the unit's waits, not the images (a PIC24 front panel goes
// out whole whatever its file holds). The converter's code and data images stay inside both
// of their address windows (0x4000 and 0x1800 bytes from their bases).
constexpr size_t kFrontPanelBytes = 4096;
constexpr size_t kBoardBytes = 1024;
constexpr size_t kDspBytes = 512;
constexpr size_t kConverterCodeBytes = 2048;
constexpr size_t kConverterDataBytes = 1024;

const char* const kMarkerText =
    "This bundle was made by qor-sim --make-bundle for a simulated unit.\n"
    "Its images hold demo data, not firmware: they only show how an upgrade and a front\n"
    "panel recovery go. qor and qor-cli send this bundle only to a simulated unit (sim:)\n"
    "or a pseudo-terminal (qor-sim), never to a serial device where a real unit may be.\n";

std::string hexByte(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string demoBytes(size_t offset, size_t count) {
    const std::string text = kDemoText;
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += text[(offset + i) % text.size()];
    return bytes;
}

// Intel HEX: 16-byte data records from address 0 and the end record, CR LF ended.
std::string intelHex(size_t size) {
    std::string text;
    for (size_t at = 0; at < size; at += kRecordBytes) {
        const std::string data = demoBytes(at, std::min(kRecordBytes, size - at));
        unsigned sum = static_cast<unsigned>(data.size()) + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::string line = ":" + hexByte(static_cast<unsigned>(data.size())) +
                           hexByte(static_cast<unsigned>(at >> 8)) +
                           hexByte(static_cast<unsigned>(at)) + "00";
        for (const char c : data) {
            line += hexByte(static_cast<unsigned char>(c));
            sum += static_cast<unsigned char>(c);
        }
        text += line + hexByte(0x100 - (sum & 0xFF)) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Motorola S-records: S1 data records from address 0 (the sender adds the window's base) and
// the S9 end record.
std::string sRecords(size_t size) {
    std::string text;
    for (size_t at = 0; at < size; at += kRecordBytes) {
        const std::string data = demoBytes(at, std::min(kRecordBytes, size - at));
        const unsigned count = static_cast<unsigned>(data.size()) + 3;  // address and checksum
        unsigned sum = count + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::string line = "S1" + hexByte(count) + hexByte(static_cast<unsigned>(at >> 8)) +
                           hexByte(static_cast<unsigned>(at));
        for (const char c : data) {
            line += hexByte(static_cast<unsigned char>(c));
            sum += static_cast<unsigned char>(c);
        }
        text += line + hexByte(~sum & 0xFF) + "\r\n";
    }
    return text + "S9030000FC\r\n";
}

std::string imageText(ImageRole role) {
    switch (role) {
        case ImageRole::FrontPanel:
            return intelHex(kFrontPanelBytes);
        case ImageRole::ConverterCode:
            return sRecords(kConverterCodeBytes);
        case ImageRole::ConverterData:
            return sRecords(kConverterDataBytes);
        case ImageRole::Board:
            return intelHex(kBoardBytes);
        case ImageRole::BoardDsp:
            break;
    }
    return intelHex(kDspBytes);
}

// The hardware type the program gives the unit's application: its family's, the processor's
// with the PIC24 front panel (1536-byte packets) being the HDMI one.
uint8_t hardwareType(const SimUnitConfig& unit) {
    if (unit.family == SimFamily::Converter)
        return HW_XAV9;
    return unit.packetSize == 1536 ? HW_HV_HDMI : HW_HV;
}

std::string systemReason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Writes the members into a new archive at path (a file of a private folder); empty or why not.
std::string writeZip(const std::string& path, const std::vector<DemoBundleMember>& members) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return systemReason("cannot make the archive");
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) != nullptr) {
        info.tmz_date.tm_sec = static_cast<unsigned>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<unsigned>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<unsigned>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<unsigned>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<unsigned>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<unsigned>(local.tm_year + 1900);
    }
    bool written = true;
    for (const auto& [name, content] : members) {
        written = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
                  zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) ==
                      ZIP_OK &&
                  zipCloseFileInZip(zip) == ZIP_OK;
        if (!written)
            break;
    }
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    return written && closed ? "" : "cannot write the archive (is the disk full?)";
}

}  // namespace

std::optional<std::vector<DemoBundleMember>> DemoBundleMembers(const std::string& unit) {
    const std::optional<SimUnitConfig> config = simPreset(unit);
    if (!config)
        return std::nullopt;
    std::vector<DemoBundleMember> members{{kDemoBundleMarker, kMarkerText}};
    for (const FamilyImage& image : FamilyImages(hardwareType(*config))) {
        // Board types that share a DSP image list it each: it goes in once.
        bool held = false;
        for (const auto& member : members)
            held = held || member.first == image.name;
        if (!held)
            members.emplace_back(image.name, imageText(image.role));
    }
    return members;
}

std::string WriteDemoBundle(const std::string& unit, const std::string& path) {
    const auto members = DemoBundleMembers(unit);
    if (!members)
        return "unknown unit " + unit;
    // A link is refused outright: the bundle goes where it was asked to, not where a link
    // leads. SafeReplaceFile refuses the special files, folders and shared folders.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return path + ": a symbolic link, not replaced";

    // The archive is made in a folder of its own, then copied into place all at once.
    PrivateFolder folder;
    if (!folder.ok())
        return "cannot make a temporary folder: " + folder.reason();
    const std::string made = folder.path() + "bundle.zip";
    if (const std::string problem = writeZip(made, *members); !problem.empty())
        return problem;
    std::ifstream in(made, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return "cannot read back the archive";

    int error = 0;
    SafeReplaceFile file = SafeReplaceFile::create(path, error);
    if (!file.valid())
        return path + ": " + file.refusal();
    file.write(bytes.data(), bytes.size(), error);
    if (!file.commit(error))
        return path + ": " + file.refusal();
    return "";
}
