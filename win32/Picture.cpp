#include "Picture.h"

#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstring>

namespace vesperkeep {

namespace {

// COM for as long as the decoder runs; the decoder may create COM objects of its own.
class TComScope {
public:
    TComScope() : Initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~TComScope() {
        if (Initialized)
            CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool Initialized;
};

template <class T> struct TComRelease {
    void operator()(T* object) const { object->Release(); }
};
template <class T> using TComPointer = std::unique_ptr<T, TComRelease<T>>;

} // namespace

TBitmap LoadPictureResource(HINSTANCE module, int resourceId) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));
    if (!resource)
        return nullptr;
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));
    if (!bytes || size == 0)
        return nullptr;

    // The stream owns a movable copy of the bytes and frees it with itself.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return nullptr;
    std::memcpy(GlobalLock(copy), bytes, size);
    GlobalUnlock(copy);
    IStream* rawStream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &rawStream))) {
        GlobalFree(copy);
        return nullptr;
    }
    const TComPointer<IStream> stream(rawStream);

    const TComScope com;
    IPicture* rawPicture = nullptr;
    if (FAILED(OleLoadPicture(stream.get(), static_cast<LONG>(size), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&rawPicture))))
        return nullptr;
    const TComPointer<IPicture> picture(rawPicture);
    OLE_HANDLE handle = 0;
    if (FAILED(picture->get_Handle(&handle)) || handle == 0)
        return nullptr;
    // The picture object owns its bitmap; the window keeps a copy of its own.
    return TBitmap(
        static_cast<HBITMAP>(CopyImage(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle)),
                                       IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

} // namespace vesperkeep
