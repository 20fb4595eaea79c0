// The records, callbacks, result codes and constants that the filter and its host share.
// Declarations only: any thread may use them.
//
// The host defines these records; the filter reads and writes only the fields named here and
// leaves every other byte alone. The home layout is a 32-bit Windows process (4-byte pointers
// and handles). The 64-bit Linux build keeps the same fields in the same order and the same
// host-owned gap sizes, with 8-byte pointers, handles, callbacks and callback words. Every
// offset of both layouts is written beside its field and asserted at the end of this file.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

// One calling convention for the entry points, the kernel operations and the host callbacks.
#if defined(_WIN32) && !defined(_WIN64)
#define FILTER_CALL __stdcall
#else
#define FILTER_CALL
#endif

// Result codes (FilterResult). Any other value from a host callback or a kernel operation is
// passed back unchanged as a result.
typedef int32_t FilterResult;
constexpr FilterResult FILTER_OK = 1;
constexpr FilterResult FILTER_ERR_NOMEM = -1;
constexpr FilterResult FILTER_ERR_WRITE = -5;
constexpr FilterResult FILTER_ERR_READ = -7;
constexpr FilterResult FILTER_ERR_NONAME = -8;
constexpr FilterResult FILTER_ERR_FORMAT = -9;
constexpr FilterResult FILTER_ERR_OPEN = -10;
constexpr FilterResult FILTER_ERR_CREATE = -14;
constexpr FilterResult FILTER_ERR_COMPRESSION = -15;
constexpr FilterResult FILTER_ERR_BPP = -27;

constexpr int32_t FILE_TYPE_CLIP = 114;         // the host's file-type id for clipboard files
constexpr int32_t ROWS_BOTTOM_UP = 2;           // row 0 is the bottom row, as in a DIB
constexpr int32_t ROWS_TOP_DOWN = 1;            // row 0 is the top row
constexpr int32_t BYTES_BLUE_FIRST = 1;         // colour bytes stored blue, green, red
constexpr uint32_t ROW_FLAGS_BASE = 0x23;       // present on every delivered row
constexpr uint32_t ROW_FIRST = 0x04;            // first row of an entry
constexpr uint32_t ROW_LAST = 0x08;             // last row of an entry
constexpr uint32_t SAVE_FLAG_ENTERED = 0x1000;  // set in SaveRequest.Flags by fltSave on entry

// The records keep their offset columns as laid out by hand.
// clang-format off

// The host's bitmap record. The filter touches only the named fields; the kernel keeps its
// own record for a bitmap it allocated in the first gap.
struct BitmapDescriptor {                    //  32-bit  64-bit
    void* KernelBitmap;                      //     0       0   kernel-owned, never touched by the filter
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint8_t HostOwned4[4];                   //     4       -   (the first gap is 8 bytes in both layouts)
#endif
    int32_t Width;                           //     8       8
    int32_t Height;                          //    12      12
    int32_t BitsPerPixel;                    //    16      16
    int32_t BytesPerLine;                    //    20      20
    uint8_t HostOwned24[16];                 //    24      24
    HPALETTE Palette;                        //    40      40
    int32_t ViewPerspective;                 //    44      48
    int32_t Order;                           //    48      52
    uint8_t HostOwned52[16];                 //    52      56
    int32_t XResolution;                     //    68      72
    int32_t YResolution;                     //    72      76
};                                           //  76 bytes, 80 bytes

// Filled by fltInfo; every byte outside the named fields stays as the host left it.
struct FileInfoRecord {                      //  both layouts
    int32_t Format;                          //     0   FILE_TYPE_CLIP on success
    uint8_t HostOwned4[16];                  //     4
    int32_t Width;                           //    20
    int32_t Height;                          //    24   a DIB's signed height, unchanged
    int32_t BitsPerPixel;                    //    28
    uint8_t HostOwned32[4];                  //    32
    uint32_t ImageSize;                      //    36
    char Compression[20];                    //    40   "None"
    int32_t ViewPerspective;                 //    60
    int32_t Order;                           //    64
};                                           //  68 bytes

struct InfoRequest {                         //  32-bit  64-bit
    uint8_t HostOwned0[4];                   //     0       0
    int32_t FileHandle;                      //     4       4   kernel file handle, open for reading
    FileInfoRecord* Info;                    //     8       8
};                                           //  12 bytes, 16 bytes

// Receives one decoded row; 1 means go on, anything else ends the load with that result.
typedef int32_t(FILTER_CALL* RowCallbackFn)(uintptr_t CallbackContext, BitmapDescriptor* Bitmap,
                                            const uint8_t* RowData, uint32_t Flags,
                                            int32_t RowIndex, int32_t Lines,
                                            uintptr_t CallbackUser);

struct LoadRequest {                         //  32-bit  64-bit
    const char* FileName;                    //     0       0
    BitmapDescriptor* Bitmap;                //     4       8   target, allocated as probed
    RowCallbackFn RowCallback;               //     8      16
    uintptr_t CallbackUser;                  //    12      24   last RowCallback argument
    uint8_t HostOwned16[76];                 //    16      32
    uintptr_t CallbackContext;               //    92     112   first RowCallback argument
};                                           //  96 bytes, 120 bytes

// The save's callbacks: the host converts, the filter writes.
typedef int32_t(FILTER_CALL* PrepareCallbackFn)(BitmapDescriptor* Bitmap,
                                                BitmapDescriptor** Converted,
                                                int32_t OutBitsPerPixel, uint32_t* Flags,
                                                uint8_t** RowBuffer, int32_t Lines,
                                                uint32_t ConvertParam1, uint32_t ConvertParam2,
                                                uint8_t** ColourBlock);
typedef int32_t(FILTER_CALL* GetRowCallbackFn)(BitmapDescriptor* Bitmap,
                                               BitmapDescriptor* Converted, uint8_t* RowBuffer,
                                               int32_t RowIndex, int32_t Lines, uint32_t Flags,
                                               uint32_t ConvertParam1, uint32_t ConvertParam2,
                                               uint8_t* ColourBlock);
typedef int32_t(FILTER_CALL* FinishCallbackFn)(BitmapDescriptor* Bitmap,
                                               BitmapDescriptor** Converted, uint32_t* Flags,
                                               uint8_t** RowBuffer, uint8_t** ColourBlock);

// The colour block PrepareCallback hands over: the host's own bytes, then the colour table the
// file stores, four bytes (blue, green, red, 0) an entry.
constexpr uint32_t COLOUR_BLOCK_HEAD = 8;

// The host packs this record to the byte, so its callbacks sit at odd offsets. Only those three
// fields are packed: everything before them is naturally aligned already, and leaving it so
// keeps &Flags an ordinary aligned pointer. The record's size rounds up to pointer alignment;
// the filter never touches the bytes after GetRowCallback.
#define FILTER_PACKED_FIELD __attribute__((packed))
struct SaveRequest {                         //  32-bit  64-bit
    const char* FileName;                    //     0       0
    BitmapDescriptor* Bitmap;                //     4       8   source
    int32_t BitsPerPixel;                    //     8      16   requested: 1, 4, 8, 16, 24, 32
    uint8_t HostOwned12[4];                  //    12      20
    uint32_t Flags;                          //    16      24
    uint32_t ConvertParam1;                  //    20      28
    uint32_t ConvertParam2;                  //    24      32
    uint8_t HostOwned28[1399];               //    28      36
    PrepareCallbackFn PrepareCallback FILTER_PACKED_FIELD;  // 1427    1435
    FinishCallbackFn FinishCallback FILTER_PACKED_FIELD;    // 1431    1443
    GetRowCallbackFn GetRowCallback FILTER_PACKED_FIELD;    // 1435    1451
};                                           //  ends at 1439, 1459
// clang-format on

#if UINTPTR_MAX == 0xFFFFFFFFu
#define FILTER_OFFSET(off32, off64) (off32)
#else
#define FILTER_OFFSET(off32, off64) (off64)
#endif

#define FILTER_ASSERT_OFFSET(record, field, off32, off64)                                                    \
    static_assert(offsetof(record, field) == FILTER_OFFSET(off32, off64),                                    \
                  #record "." #field " is not at the host's offset")

FILTER_ASSERT_OFFSET(BitmapDescriptor, Width, 8, 8);
FILTER_ASSERT_OFFSET(BitmapDescriptor, Height, 12, 12);
FILTER_ASSERT_OFFSET(BitmapDescriptor, BitsPerPixel, 16, 16);
FILTER_ASSERT_OFFSET(BitmapDescriptor, BytesPerLine, 20, 20);
FILTER_ASSERT_OFFSET(BitmapDescriptor, Palette, 40, 40);
FILTER_ASSERT_OFFSET(BitmapDescriptor, ViewPerspective, 44, 48);
FILTER_ASSERT_OFFSET(BitmapDescriptor, Order, 48, 52);
FILTER_ASSERT_OFFSET(BitmapDescriptor, XResolution, 68, 72);
FILTER_ASSERT_OFFSET(BitmapDescriptor, YResolution, 72, 76);
static_assert(sizeof(BitmapDescriptor) == FILTER_OFFSET(76, 80), "BitmapDescriptor size");

FILTER_ASSERT_OFFSET(FileInfoRecord, Format, 0, 0);
FILTER_ASSERT_OFFSET(FileInfoRecord, Width, 20, 20);
FILTER_ASSERT_OFFSET(FileInfoRecord, Height, 24, 24);
FILTER_ASSERT_OFFSET(FileInfoRecord, BitsPerPixel, 28, 28);
FILTER_ASSERT_OFFSET(FileInfoRecord, ImageSize, 36, 36);
FILTER_ASSERT_OFFSET(FileInfoRecord, Compression, 40, 40);
FILTER_ASSERT_OFFSET(FileInfoRecord, ViewPerspective, 60, 60);
FILTER_ASSERT_OFFSET(FileInfoRecord, Order, 64, 64);
static_assert(sizeof(FileInfoRecord) == 68, "FileInfoRecord size");

FILTER_ASSERT_OFFSET(InfoRequest, FileHandle, 4, 4);
FILTER_ASSERT_OFFSET(InfoRequest, Info, 8, 8);
static_assert(sizeof(InfoRequest) == FILTER_OFFSET(12, 16), "InfoRequest size");

FILTER_ASSERT_OFFSET(LoadRequest, FileName, 0, 0);
FILTER_ASSERT_OFFSET(LoadRequest, Bitmap, 4, 8);
FILTER_ASSERT_OFFSET(LoadRequest, RowCallback, 8, 16);
FILTER_ASSERT_OFFSET(LoadRequest, CallbackUser, 12, 24);
FILTER_ASSERT_OFFSET(LoadRequest, CallbackContext, 92, 112);
static_assert(sizeof(LoadRequest) == FILTER_OFFSET(96, 120), "LoadRequest size");
static_assert(sizeof(LoadRequest::CallbackUser) == sizeof(void*), "a callback word holds a pointer");

FILTER_ASSERT_OFFSET(SaveRequest, FileName, 0, 0);
FILTER_ASSERT_OFFSET(SaveRequest, Bitmap, 4, 8);
FILTER_ASSERT_OFFSET(SaveRequest, BitsPerPixel, 8, 16);
FILTER_ASSERT_OFFSET(SaveRequest, Flags, 16, 24);
FILTER_ASSERT_OFFSET(SaveRequest, ConvertParam1, 20, 28);
FILTER_ASSERT_OFFSET(SaveRequest, ConvertParam2, 24, 32);
FILTER_ASSERT_OFFSET(SaveRequest, PrepareCallback, 1427, 1435);
FILTER_ASSERT_OFFSET(SaveRequest, FinishCallback, 1431, 1443);
FILTER_ASSERT_OFFSET(SaveRequest, GetRowCallback, 1435, 1451);
static_assert(offsetof(SaveRequest, Flags) % alignof(uint32_t) == 0, "SaveRequest.Flags is aligned");
static_assert(offsetof(SaveRequest, GetRowCallback) + sizeof(GetRowCallbackFn) == FILTER_OFFSET(1439, 1459),
              "SaveRequest ends after GetRowCallback");
