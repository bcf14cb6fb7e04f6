/* A host in another language: it has no header of ours, only names, identifiers, slot numbers and byte offsets.
 *
 *   SlotHost LIBRARY FOLDER    creates every class and uses each: records the desktop into FOLDER/slots.mov and
 *                              reads its metadata, copies its picture into FOLDER/copy.mov, records FOLDER/older.mp4
 *                              with the older engine, previews the desktop with its cursor
 */
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

/* An expression rather than a statement, and independent of NDEBUG, so the calls inside it are
   made in each build. A failure prints its line and ends the process with status 1. */
#define CHECK(condition) ((condition) ? (void)0 : (fprintf(stderr, "line %d: %s\n", __LINE__, #condition), exit(1)))

/* Stands for a function of unknown type. It has to be cast to the real signature before a call, as
   CALL and the callers of FunctionNamed do. */
typedef void (*Function)(void);
/* The first word of an object points to its table of functions, and this is the one part of its
   layout that the host relies on. */
typedef struct {
    const Function* slots;
} Object;

/* Every argument used here is a pointer or an integer, and so travels in a register of its own. */
#define CALL(object, slot, a, b, c)                                                                                   \
    ((uint32_t(*)(Object*, intptr_t, intptr_t, intptr_t))(object)->slots[slot])(object, (intptr_t)(a), (intptr_t)(b), \
                                                                                (intptr_t)(c))

/* The address of this variable also serves as the user pointer of the callbacks, which check that
   they get it back unchanged. */
static void* g_library;
/* Atomic, as are the three below, because the main thread polls them while callbacks may set them
   on another thread. */
static atomic_int g_recordedMs;
static atomic_int g_shownWidth;
static atomic_int g_shownHeight;
static atomic_int g_convertEvents; /* one bit for each event seen */

static void* Symbol(const char* name) {
    void* symbol = dlsym(g_library, name);
    /* CHECK would print no more than the word `symbol`, so the missing name is printed first. */
    if (!symbol) fprintf(stderr, "%s is not exported\n", name);
    CHECK(symbol);
    return symbol;
}

static Function FunctionNamed(const char* name) {
    const void* symbol = Symbol(name);
    Function function;
    /* Standard C has no cast from an object pointer to a function pointer, so the bits are copied. */
    memcpy(&function, &symbol, sizeof function);
    return function;
}

/* Slot 2 returns the number of references left. The checks on that number show whether something
   still holds the object or has let go too early. */
static uint32_t Release(Object* object) {
    return CALL(object, 2, 0, 0, 0);
}

/* `iid` is the name of the exported identifier, not the identifier itself. The face comes with a
   reference of its own that the caller has to release. */
static Object* Query(Object* object, const char* iid) {
    Object* face = NULL;
    CHECK(CALL(object, 0, Symbol(iid), &face, 0) == 0);
    return face;
}

static Object* Create(const char* clsid, const char* iid) {
    /* A byte array needs no alignment by itself; four bytes let the library read it as an
       identifier, whose first member has 32 bits. */
    static const uint8_t kClassFactory[16]
        __attribute__((aligned(4))) = {1, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    typedef int32_t (*GetClassObject)(const void*, const void*, Object**);
    Object* factory = NULL;
    Object* object = NULL;
    CHECK(((GetClassObject)FunctionNamed("DllGetClassObject"))(Symbol(clsid), kClassFactory, &factory) == 0);
    /* Slots 0 to 2 belong to IUnknown, so CreateInstance of the class factory is slot 3. NULL
       means that there is no outer object. */
    CHECK(CALL(factory, 3, NULL, Symbol(iid), &object) == 0);
    /* Zero shows that the new object does not keep its factory alive. */
    CHECK(Release(factory) == 0);
    return object;
}

/* Makes each class once through its class factory and once through its own exported function, and
   checks that the count of references starts at one both ways. */
static void CreateEveryClassBothWays(void) {
    /* Each row holds class, interface and creating function. The last function is a C++ member and
       is given by its mangled name, which is what dlsym looks up. */
    static const char* const kClasses[][3] = {
        {"CLSID_CDesktopCaptureMgr", "IID_IDesktopCaptureMgr", "CDesktopCaptureMgr_CreateInstance"},
        {"CLSID_CCaptureMgrEx", "IID_ICaptureMgrEx", "CCaptureMgrEx_CreateInstance"},
        {"CLSID_CCaptureVideoAnimation", "IID_ICaptureVideoAnimation", "CCursorAnimation_CreateInstance"},
        {"CLSID_CCaptureEngine", "IID_ICaptureEngine", "CCaptureEngine_CreateInstance"},
        {"CLSID_CCaptureEngineEx", "IID_ICaptureEngineEx", "CCaptureEngineEx_CreateInstance"},
        {"CLSID_CLocalFileMuxerMgr", "IID_ILocalFileMuxerMgr", "CLocalFileMuxerMgr_CreateInstance"},
        {"CLSID_CCapturePlayer", "IID_ICapturePlayer", "CCapturePlayer_CreateInstance"},
        {"CLSID_CCaptureLossConverter", "IID_ICaptureLossConverter", "CCaptureLossConverter_CreateInstance"},
        {"CLSID_CCaptureAudioMixer", "IID_ICaptureAudioMixer", "CCaptureAudioMixer_CreateInstance"},
        {"CLSID_CCaptureMetaDataGet", "IID_ICaptureMetaDataGet", "_ZN15CaptureMetaData14CreateInstanceEP8IUnknownPi"},
    };
    for (size_t i = 0; i < sizeof kClasses / sizeof *kClasses; ++i) {
        CHECK(Release(Create(kClasses[i][0], kClasses[i][1])) == 0);

        /* Starts as a failure, so that a function that leaves it unwritten is noticed. */
        int32_t result = -1;
        Object* object = ((Object * (*)(Object*, int32_t*)) FunctionNamed(kClasses[i][2]))(NULL, &result);
        CHECK(result == 0);
        /* One more reference makes 2 and giving it back makes 1, so the object began with 1. */
        CHECK(CALL(object, 1, 0, 0, 0) == 2 && Release(object) == 1);
        /* Without a place for the answer the query is refused. The counts checked below also show
           that the refusal took no reference. */
        CHECK(CALL(object, 0, Symbol("IID_IMediaInfo"), NULL, 0) == 0x80000005);
        Object* face = Query(object, kClasses[i][1]);
        /* Both faces share one count: the query made it 2, releasing the object leaves 1 and
           releasing the face leaves 0. */
        CHECK(Release(object) == 1 && Release(face) == 0);
    }
    /* Zero means that the library may be unloaded, which holds here because each object made above
       was released. */
    CHECK(((int32_t(*)(void))FunctionNamed("DllCanUnloadNow"))() == 0);
    CHECK(((int32_t(*)(void))FunctionNamed("DllRegisterServer"))() == 0);
    CHECK(((int32_t(*)(void))FunctionNamed("DllUnregisterServer"))() == 0);
}

/* Message 0x11000 brings the recorded time in milliseconds, which RecordTheDesktop waits for. */
static int OnMessage(void* user, int message, int param1, int param2) {
    CHECK(user == &g_library && param2 == 0);
    if (message == 0x11000) g_recordedMs = param1;
    return 0;
}

static Object* OpenDesktop(void) {
    Object* manager = Create("CLSID_CCaptureMgrEx", "IID_ICaptureMgrEx");
    int count = 0;
    /* A record of 2056 bytes, counted in wchar_t of 4 bytes each: 514 elements. The name at byte
       1028 is therefore element 257. */
    wchar_t device[2056 / 4];
    Object* stream = NULL;
    CHECK(CALL(manager, 4, 0, 0, 0) == 0);              /* RefreshDevices */
    CHECK(CALL(manager, 5, &count, 0, 0) == 0);         /* GetDeviceCount */
    /* The desktop is expected as the last device, so its index is the count less one. */
    CHECK(CALL(manager, 6, count - 1, device, 0) == 0); /* GetDevice */
    CHECK(device[0] == 0 && wcscmp(&device[1028 / 4], L"DeskTop") == 0);
    CHECK(CALL(manager, 3, device, &stream, 0) == 0); /* CreateCaptureStream */
    /* The manager goes before the stream is used, so the stream has to work without it. */
    CHECK(Release(manager) == 0);
    return stream;
}

static void RecordTheDesktop(void) {
    /* Static, so the bytes that are not set below are zero. The alignment of 8 suits the double at
       offset 24. */
    static _Alignas(8) uint8_t setting[10352];
    const int32_t video = 2;
    const double frameRate = 10;
    /* Left, top, right and bottom, the last two inside the picture: 169 - 10 + 1 = 160 wide and
       139 - 20 + 1 = 120 high, the size that BinaryContractTest looks for. */
    const int32_t crop[4] = {10, 20, 169, 139};
    memcpy(setting, &video, 4);
    memcpy(setting + 8, "C264", 4);
    memcpy(setting + 24, &frameRate, 8);
    memcpy(setting + 6256, crop, sizeof crop);

    Object* desktop = OpenDesktop();
    Object* engine = Create("CLSID_CCaptureEngineEx", "IID_ICaptureEngineEx");
    /* Another face of the engine, sharing its count. That is why its release below leaves 1 and
       that of the engine 0. */
    Object* metadata = Query(engine, "IID_ICaptureEngineMetaDataSet");
    CHECK(CALL(metadata, 3, "speaker", "Ada", 0) == 0);       /* AddMetaData */
    CHECK(CALL(engine, 6, desktop, setting, 0) == 0);         /* AddCaptureStream */
    /* The code is read from its low byte up: 0x43 is the C and 0x34 the 4. */
    CHECK(CALL(engine, 8, L"slots.mov", 0x34504D43, 0) == 0); /* SetOutputFile, "CMP4" */
    CHECK(CALL(engine, 9, OnMessage, &g_library, 0) == 0);    /* SetCaptureCallback */
    CHECK(CALL(engine, 4, 0, 0, 0) == 0);                     /* Start */
    while (g_recordedMs < 1000) usleep(1000);
    CHECK(CALL(engine, 5, 0, 0, 0) == 0); /* Stop */
    /* The order counts: the engine holds the desktop stream until it goes, so the stream reaches
       zero when released last. */
    CHECK(Release(metadata) == 1 && Release(engine) == 0 && Release(desktop) == 0);
}

static int OnShow(void* user, int width, int height, unsigned char* pixels) {
    CHECK(user == &g_library && pixels != NULL);
    /* The height is stored before the width, because the main thread waits for the width and then
       reads both. */
    g_shownHeight = height;
    g_shownWidth = width;
    return 0;
}

/* desktop -> cursor animation -> player, and a mixer that takes no pictures */
static void PreviewTheDesktopWithItsCursor(void) {
    Object* desktop = OpenDesktop();
    Object* animation = Create("CLSID_CCaptureVideoAnimation", "IID_ICaptureVideoAnimation");
    Object* animated = NULL;
    CHECK(CALL(animation, 5, desktop, 0, 0) == 0);   /* SetInputStream */
    CHECK(CALL(animation, 6, &animated, 0, 0) == 0); /* GetOutputStream */

    Object* mixer = Create("CLSID_CCaptureAudioMixer", "IID_ICaptureAudioMixer");
    Object* mixed = NULL;
    /* The stream carries pictures, which the mixer refuses with this result; it must remain usable
       for the calls that follow. */
    CHECK(CALL(mixer, 5, animated, 0, 0) == 0x80000008); /* AddInputStream */
    CHECK(CALL(mixer, 6, &mixed, 0, 0) == 0);            /* GetOutputStream */
    Object* mixerIdentity = Query(mixer, "IID_IUnknown");
    /* The output stream is the mixer itself, seen through the pointer that stands for its
       identity. */
    CHECK(mixed == mixerIdentity);
    /* Creation, GetOutputStream and the query took one reference each, so the releases count 2, 1,
       0. */
    CHECK(Release(mixerIdentity) == 2 && Release(mixed) == 1 && Release(mixer) == 0);

    Object* player = Create("CLSID_CCapturePlayer", "IID_ICapturePlayer");
    Object* show = Query(player, "IID_ICapturePlayerShowCallback");
    CHECK(CALL(player, 3, 0, 0, 0) == 0);             /* Init */
    CHECK(CALL(show, 3, OnShow, &g_library, 0) == 0); /* SetShowCallback */
    CHECK(CALL(player, 4, animated, 0, 0) == 0);      /* SetCaptureStream */
    CHECK(CALL(player, 6, 0, 0, 0) == 0);             /* Start */
    while (g_shownWidth == 0) usleep(1000);
    CHECK(CALL(player, 7, 0, 0, 0) == 0); /* Stop */
    CHECK(g_shownWidth == 320 && g_shownHeight == 240);
    CHECK(Release(show) == 1 && Release(player) == 0);
    /* The animation and its output share a count. The desktop reaches zero because neither the
       player nor the animation holds it any longer. */
    CHECK(Release(animated) == 1 && Release(animation) == 0 && Release(desktop) == 0);
}

static void RecordWithTheOlderEngine(void) {
    /* Filled by byte offsets like the setting of the newer engine, with zero in what is left
       unset. */
    static _Alignas(8) uint8_t param[72656];
    const int32_t size[2] = {160, 120};
    const double frameRate = 25;
    /* The edges lie 161 by 121 apart, while the size set at offset 4 is 160 by 120, which is the
       size expected of the file. */
    const int32_t crop[4] = {80, 40, 241, 161};
    intptr_t cropHalves[2]; /* a record of 16 bytes travels in two registers */
    memcpy(param + 4, size, sizeof size);
    memcpy(param + 16, &frameRate, 8);
    /* On a 64-bit machine each half carries two of the four numbers: 80 and 40 in the first, 241
       and 161 in the second. */
    memcpy(cropHalves, crop, sizeof crop);

    Object* manager = Create("CLSID_CDesktopCaptureMgr", "IID_IDesktopCaptureMgr");
    Object* screen = NULL;
    CHECK(CALL(manager, 3, 0, &screen, 0) == 0); /* CreateDesktopCaptureSource */
    Object* engine = Create("CLSID_CCaptureEngine", "IID_ICaptureEngine");
    CHECK(CALL(engine, 3, 0, 0, 0) == 0);                          /* Init */
    CHECK(CALL(engine, 6, screen, 0, 0) == 0);                     /* SetScreenCapturer, without the cursor */
    CHECK(CALL(engine, 8, param, 0, 0) == 0);                      /* SetEncodeParam */
    CHECK(CALL(engine, 9, L"older.mp4", 0, 0) == 0);               /* SetOutputFile */
    CHECK(CALL(engine, 10, cropHalves[0], cropHalves[1], 0) == 0); /* SetCropRect */
    CHECK(CALL(engine, 4, 0, 0, 0) == 0);                          /* Start */
    /* No callback reports progress here, so the recording gets a fixed second. */
    usleep(1000000);
    CHECK(CALL(engine, 5, 0, 0, 0) == 0); /* Stop */
    CHECK(Release(engine) == 0 && Release(screen) == 0 && Release(manager) == 0);
}

static int OnConvert(void* user, unsigned int event, long param1, long param2) {
    CHECK(user == &g_library && param2 == 0 && event >= 1 && event <= 4);
    /* Printed here because the check in CopyThePicture shows that an error came but not which. */
    if (event == 3) fprintf(stderr, "conversion error %lx\n", param1);
    /* On an atomic this is one indivisible step, so events from different threads cannot lose each
       other's bits. */
    g_convertEvents |= 1 << event;
    return 0;
}

static void CopyThePicture(void) {
    Object* converter = Create("CLSID_CCaptureLossConverter", "IID_ICaptureLossConverter");
    CHECK(CALL(converter, 3, 0, 0, 0) == 0);                  /* Init */
    /* This is the movie that RecordTheDesktop made, so that function has to run first. */
    CHECK(CALL(converter, 4, L"slots.mov", 0, 0) == 0);       /* SetInputFile */
    CHECK(CALL(converter, 5, L"copy.mov", 0, 0) == 0);        /* SetOutputFile */
    /* The refused number must not spoil the converter, since the next call selects a valid stream. */
    CHECK(CALL(converter, 6, 1024, 0, 0) == 1);               /* SelectStream, out of range */
    CHECK(CALL(converter, 6, 0, 0, 0) == 0);                  /* SelectStream */
    /* The user pointer comes before the function here, the other way round than in
       SetCaptureCallback. */
    CHECK(CALL(converter, 7, &g_library, OnConvert, 0) == 0); /* SetCallback */
    CHECK(CALL(converter, 8, 0, 0, 0) == 0);                  /* Start */
    while ((g_convertEvents & (1 << 4 | 1 << 3)) == 0) usleep(1000);
    CHECK(CALL(converter, 9, 0, 0, 0) == 0); /* Cancel, which joins the finished thread */
    /* Events 1, 2 and 4 have come, which sets bits worth 2 + 4 + 16 = 22. An error would add 8 and
       fail the check. */
    CHECK(g_convertEvents == (1 << 1 | 1 << 2 | 1 << 4));
    CHECK(Release(converter) == 0);
}

static void AskForAWavMultiplexer(void) {
    Object* muxers = Create("CLSID_CLocalFileMuxerMgr", "IID_ILocalFileMuxerMgr");
    Object* multiplexer = NULL;
    /* Zero at first, so the value compared below must have come from the call. */
    uint32_t format = 0;
    CHECK(CALL(muxers, 3, 0, 0, 0) == 0);                                    /* Init */
    CHECK(CALL(muxers, 5, 0x20564157, L"sound.wav", 0) == 0);                /* SetOutputFile, "WAV " */
    CHECK(CALL(muxers, 6, &multiplexer, 0, 0) == 0);                         /* GetMultiplexer */
    CHECK(CALL(multiplexer, 4, &format, 0, 0) == 0 && format == 0x20564157); /* GetFileFormat */
    /* The multiplexer has a count of its own, apart from that of its manager. */
    CHECK(Release(multiplexer) == 0 && Release(muxers) == 0);
}

static void ReadTheMetadataBack(void) {
    Object* reader = Create("CLSID_CCaptureMetaDataGet", "IID_ICaptureMetaDataGet");
    const char* key = NULL;
    const char* value = NULL;
    CHECK(CALL(reader, 3, L"slots.mov", 0, 0) == 0); /* InitWidthPath */
    /* This slot returns the number of entries and no status: the 1 is the single pair that
       RecordTheDesktop added. */
    CHECK(CALL(reader, 4, 0, 0, 0) == 1);            /* GetMetaDataCount */
    CHECK(CALL(reader, 5, 0, &key, &value) == 0);    /* GetMetaData */
    /* The strings are compared before the reader is released and are not freed here. */
    CHECK(strcmp(key, "speaker") == 0 && strcmp(value, "Ada") == 0);
    CHECK(Release(reader) == 0);
}

int main(int argc, char** argv) {
    CHECK(argc == 3);
    /* RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
       keeps the names out of the global scope, so they are looked up through the handle. */
    g_library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!g_library) fprintf(stderr, "%s\n", dlerror());
    CHECK(g_library);
    /* Must follow dlopen, because the path of the library may be relative to the folder the host
       started in. The file names used from here on are relative to FOLDER. */
    CHECK(chdir(argv[2]) == 0);

    CreateEveryClassBothWays();
    RecordTheDesktop();
    ReadTheMetadataBack();
    CopyThePicture();
    AskForAWavMultiplexer();
    RecordWithTheOlderEngine();
    PreviewTheDesktopWithItsCursor();
    return 0;
}
