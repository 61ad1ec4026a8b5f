#pragma once
#include <cstdint>

#include "images/BundleImages.h"
#include "images/ImageCheck.h"
#include "support/SessionState.h"
#include "upgrade/TransferEngine.h"

// How the upgrade and recovery workflows read each image of a bundle: which sender takes it
// and the base and limit it is given. The workflows check and send their images with these,
// and qor-cli inspect checks a bundle with the same ones, so a bundle it passes is one the
// workflows will accept.

namespace processor_images {

// Address limits the senders are given (a PIC24 front panel's image always fills its whole
// program memory, transfer::kPic24ImageSize).
constexpr uint32_t kFrontPanelLimit = 0x20000;
constexpr uint32_t kBoardMainLimit = 0xF000;
constexpr uint32_t kBoardDspLimit = 0x9000;

// Board types whose DSP flash is programmed as well: those with a DspImageNames entry.
constexpr bool HasDspImage(int boardType) {
    return BundleImageName(DspImageNames, boardType)[0] != '\0';
}

// The front panel image as the unit of hardware type hwType is sent it.
constexpr ImageReading FrontPanelReading(uint8_t hwType) {
    return transfer::Pic24FrontPanel(hwType)
               ? ImageReading{ImageSender::PIC24Hex, transfer::kModeFrontPanel, 0, 0}
               : ImageReading{ImageSender::IntelHex, transfer::kModeFrontPanel, 0,
                              kFrontPanelLimit};
}
constexpr ImageReading BoardMainReading() {
    return {ImageSender::IntelHex, transfer::kModeBoardMain, 0, kBoardMainLimit};
}
// The board's type decides how the image's extended addresses move the packet address.
constexpr ImageReading BoardDspReading(int boardType) {
    return {ImageSender::IntelHex, transfer::kModeBoardDsp, 0, kBoardDspLimit, boardType};
}

}  // namespace processor_images

namespace converter_images {

// The front panel and the board stop at their limits; the code and data windows moved when
// software 0.26 made room for the board.
constexpr uint32_t kFrontPanelBase = 0;
constexpr uint32_t kFrontPanelLimit = 0x97FF;
constexpr uint32_t kBoardImageBase = 0;
constexpr uint32_t kBoardImageLimit = 0xF000;
constexpr uint32_t kLastVersionWithoutBoard = 25;  // 0.25, as major * 256 + minor

struct ImageWindows {
    uint32_t codeBase;
    uint32_t codeLimit;
    uint32_t dataBase;
    uint32_t dataLimit;
};
constexpr ImageWindows kWindowsUpTo025{0x8000, 0xBFFF, 0xC000, 0xEFFF};
constexpr ImageWindows kWindowsFrom026{0x9800, 0xD7FF, 0xD800, 0xEFFF};

constexpr ImageReading FrontPanelReading() {
    return {ImageSender::IntelHex, transfer::kModeConverter, kFrontPanelBase, kFrontPanelLimit};
}
// The code and data images as they would go into the given windows.
constexpr ImageReading CodeReading(const ImageWindows& windows) {
    return {ImageSender::MotorolaHex, transfer::kModeConverter, windows.codeBase,
            windows.codeLimit};
}
constexpr ImageReading DataReading(const ImageWindows& windows) {
    return {ImageSender::MotorolaHex, transfer::kModeConverter, windows.dataBase,
            windows.dataLimit};
}
constexpr ImageReading BoardReading() {
    return {ImageSender::IntelHex, transfer::kModeBoardMain, kBoardImageBase, kBoardImageLimit};
}

}  // namespace converter_images

// The reading the workflows give an image of FamilyImages(hwType); the converter's code and
// data images as they would go into the given windows.
inline ImageReading FamilyImageReading(uint8_t hwType, const FamilyImage& image,
                                       const converter_images::ImageWindows& windows) {
    const bool converter = ConverterFamily(hwType);
    switch (image.role) {
        case ImageRole::FrontPanel:
            return converter ? converter_images::FrontPanelReading()
                             : processor_images::FrontPanelReading(hwType);
        case ImageRole::ConverterCode:
            return converter_images::CodeReading(windows);
        case ImageRole::ConverterData:
            return converter_images::DataReading(windows);
        case ImageRole::Board:
            return converter ? converter_images::BoardReading()
                             : processor_images::BoardMainReading();
        case ImageRole::BoardDsp:
            break;
    }
    return processor_images::BoardDspReading(image.boardType);
}
