// The object model: identifiers, result codes, IUnknown and the class factory.
//
// Hosts in any language call through slot numbers and byte offsets. An interface therefore has no virtual destructor
// and no slot beyond those declared, and every record's layout is held by static_assert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#define SC_VISIBLE __attribute__((visibility("default")))
/// Marks what a library exports. Everything else is hidden.
#define SC_API extern "C" SC_VISIBLE

/// 0 is success and failures are negative, unless an operation says otherwise.
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;  ///< Refusal or failure, for the few operations that say so.
inline constexpr auto E_NOINTERFACE = static_cast<HRESULT>(0x80000004);
inline constexpr auto E_POINTER = static_cast<HRESULT>(0x80000005);      ///< A null out-pointer in a query or creation.
inline constexpr auto E_FAIL = static_cast<HRESULT>(0x80000008);         ///< Bad argument, unsupported, or went wrong.
inline constexpr auto E_OPEN_FILE = static_cast<HRESULT>(0x80000009);    ///< The output file cannot be opened.
inline constexpr auto E_NO_THREAD = static_cast<HRESULT>(0x8000000B);    ///< The system would start no further thread.
inline constexpr auto E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);  ///< Memory ran out.
inline constexpr auto CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr auto CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

constexpr bool Failed(HRESULT result) {
    return result < 0;
}

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

/// Reads the form "8160232C-1334-476E-8573-8F39A797DB55", in either letter case.
constexpr std::optional<GUID> ParseGuid(std::string_view text) {
    constexpr std::string_view kForm = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    if (text.size() != kForm.size()) return std::nullopt;

    uint64_t halves[2] = {};
    for (size_t i = 0, digits = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kForm[i] == '-' && c == '-') continue;
        const int lower = c | 0x20;
        const int digit = c >= '0' && c <= '9' ? c - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
        if (kForm[i] == '-' || digit < 0) return std::nullopt;
        uint64_t& half = halves[digits++ / 16];
        half = half << 4 | static_cast<uint64_t>(digit);
    }

    GUID guid{};
    guid.Data1 = static_cast<uint32_t>(halves[0] >> 32);
    guid.Data2 = static_cast<uint16_t>(halves[0] >> 16);
    guid.Data3 = static_cast<uint16_t>(halves[0]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(halves[1] >> (56 - 8 * i));
    return guid;
}

/// get_guid() gives the identifier of an interface.
template <class Interface>
struct uuidof_class;

/// An identifier constant. The library exports it by name; C++ code has it from this header alone.
#define SC_GUID(name, text)                                                                \
    extern "C" {                                                                           \
    SC_VISIBLE __attribute__((used)) inline constexpr GUID name = ParseGuid(text).value(); \
    }

/// Ties an interface to its identifier, for uuidof_class.
#define SC_UUIDOF(Interface, text)                                           \
    struct Interface;                                                        \
    template <>                                                              \
    struct uuidof_class<Interface> {                                         \
        static consteval GUID get_guid() { return ParseGuid(text).value(); } \
    }

/// The identifier of an interface, also as the constant IID_<Interface>.
#define SC_IID(Interface, text)    \
    SC_GUID(IID_##Interface, text) \
    SC_UUIDOF(Interface, text)

SC_UUIDOF(IUnknown, "00000000-0000-0000-C000-000000000046");
/// Slots 0 to 2 of every interface. All three may be called from any thread.
struct IUnknown {
    /// Stores the face for `riid` with a reference added. E_NOINTERFACE stores null; a null `ppv` gives E_POINTER.
    /// Every face of one object answers IID_IUnknown with the same pointer, the object's identity.
    virtual HRESULT QueryInterface(const GUID& riid, void** ppv) = 0;
    /// Returns the new count.
    virtual uint32_t AddRef() = 0;
    /// Returns the new count. At 0 the object is gone.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

SC_UUIDOF(IClassFactory, "00000001-0000-0000-C000-000000000046");
/// Makes objects of one class. DllGetClassObject hands it out.
struct IClassFactory : IUnknown {
    /// Stores a new object's face for `riid`, with one reference. Objects cannot be aggregated: `outer` is ignored
    /// with IID_IUnknown and gives CLASS_E_NOAGGREGATION with any other interface.
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& riid, void** ppv) = 0;
    /// Counted, but without effect.
    virtual HRESULT LockServer(int lock) = 0;
};

// These two come from the COM-support library.
SC_API const GUID IID_IUnknown;
SC_API const GUID IID_IClassFactory;
