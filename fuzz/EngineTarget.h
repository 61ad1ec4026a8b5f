#pragma once
#include <cstddef>
#include <cstdint>

// The engine fuzz targets: an image from the fuzzer is checked and sent by the transfer
// engine, in virtual time, to a bootloader that accepts everything (AcceptingBootloader.h);
// every byte the unit received must sit at an address the image gives that byte, and below
// the transfer's limit. Each input is sent under every address rule its reader is used with.
enum class EngineImage {
    IntelHex,  // DownloadIntelHex in modes 0 to 3
    Pic24Hex,  // DownloadPIC24Hex
    SRecord,   // DownloadMotorolaHex with the converter's code and data windows
};

void FuzzEngine(EngineImage kind, const uint8_t* data, size_t size);
