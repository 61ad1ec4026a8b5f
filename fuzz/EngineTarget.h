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

// The reply faults target: a fixed front panel image (marked invalid, sent, marked valid) and
// a type 16 board's DSP image (erased, two banks behind extended addresses) go to the
// accepting bootloader, whose replies the fuzzer's bytes delay, double, drop, follow with a
// stray byte, or turn into rejections. Whatever the replies, a transfer reported as done
// leaves the flash equal to the image.
void FuzzReplyFaults(const uint8_t* data, size_t size);
