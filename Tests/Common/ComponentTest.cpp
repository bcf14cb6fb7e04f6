/*
 * Exercises reference counting, interface lookup and class factories of COM-style components with
 * small classes made for it. The constructor and destructor of CVolume keep g_alive, so a test can
 * tell a leak or a second deletion from a correct end. The tests share that counter, so its
 * expected values rely on each test releasing all that it made. The factory tests reach the same
 * class through the kClasses table.
 */
#include <gtest/gtest.h>

#include "Common/ComSupport/CFactory.h"
#include "Interface/ScreenCapture.h"

namespace {

int g_alive = 0;

class CVolume : public scombase::Component<IAudioVolumeSetting, scombase::Unlisted<IColorConverterFilter>> {
public:
    CVolume() { ++g_alive; }
    ~CVolume() override {
        // Runs when the count has already dropped to zero: taking and releasing a reference here
        // brings it from one back to zero, which must not start a second deletion.
        const ComPtr<IUnknown> passingReference(Identity());
        --g_alive;
    }
    HRESULT SetVolume(float) override { return S_OK; }
    HRESULT SetCropRect(tagRECT) override { return S_OK; }
};

class CControlledVolume final : public scombase::Extends<CVolume, ICaptureStreamControl> {
public:
    HRESULT Control(int code, void*) override { return code; }
};

/// Withholds a face that its base answers for.
class CSilentVolume final : public scombase::Extends<CVolume, scombase::Unlisted<IAudioVolumeSetting>> {};

constexpr CFactoryTemplate kClasses[] = {
    {L"failing", &CLSID_CCapturePlayer,
     [](IUnknown*, HRESULT* result) -> IUnknown* {
         *result = E_OPEN_FILE;
         // The null comes with a code in *result, and CreateInstance is expected to hand on that
         // very code.
         return nullptr;
     }},
    {L"working", &CLSID_CCaptureAudioMixer,
     [](IUnknown*, HRESULT*) { return MakeComponent<CVolume>().Detach()->Identity(); }},
};

ComPtr<IClassFactory> FactoryOf(const GUID& clsid) {
    void* factory = nullptr;
    EXPECT_EQ(CFactory::GetClassObject(kClasses, clsid, IID_IClassFactory, &factory), S_OK);
    return ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(factory));
}

TEST(Component, AllFacesShareOneCountAndOneIdentity) {
    auto object = MakeComponent<CControlledVolume>();
    auto volume = Query<IAudioVolumeSetting>(object);
    auto control = Query<ICaptureStreamControl>(volume);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->Control(7, nullptr), 7);
    EXPECT_EQ(Query<IUnknown>(control).Get(), object->Identity());
    EXPECT_TRUE(scombase::IsEqualObject(volume.Get(), control.Get()));
    // The second component is a temporary that dies with this statement, so g_alive is back at 1
    // for the checks below.
    EXPECT_FALSE(scombase::IsEqualObject(volume.Get(), MakeComponent<CVolume>()->Identity()));

    object.Reset();
    // Three references existed, one each in object, volume and control. Reset took one, so this
    // release leaves 1 and the next leaves 0.
    EXPECT_EQ(volume.Detach()->Release(), 1U);
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(control.Detach()->Release(), 0U);
    EXPECT_EQ(g_alive, 0) << "deleted once, although its destructor takes a reference";
}

TEST(Component, AnUnlistedFaceOfTheBaseIsWithheldAndTheOthersStay) {
    const auto object = MakeComponent<CSilentVolume>();
    EXPECT_FALSE(Query<IAudioVolumeSetting>(object->Identity()));
    EXPECT_EQ(object->SetVolume(0.5F), S_OK) << "still implemented";
    EXPECT_EQ(Query<IUnknown>(object->Identity()).Get(), object->Identity());
    EXPECT_FALSE(Query<IColorConverterFilter>(object->Identity()));
}

TEST(Component, AFailedQueryStoresNullAndAddsNoReference) {
    auto object = MakeComponent<CVolume>();
    for (const GUID& iid : {IID_ICapturePlayer, IID_IColorConverterFilter}) {
        // A non-null start value makes the stored null visible.
        void* face = &face;
        EXPECT_EQ(object->QueryInterface(iid, &face), E_NOINTERFACE);
        EXPECT_EQ(face, nullptr);
    }
    // The last of these is not implemented at all, so E_POINTER shows that the missing out pointer
    // counts before the interface is looked up.
    for (const GUID& iid : {IID_IUnknown, IID_IAudioVolumeSetting, IID_ICapturePlayer}) {
        EXPECT_EQ(object->QueryInterface(iid, nullptr), E_POINTER);
    }
    EXPECT_EQ(object.Detach()->Release(), 0U);
}

TEST(ClassFactory, RefusesWhatItCannotMakeAndLeavesNothingAlive) {
    void* out = nullptr;
    EXPECT_EQ(CFactory::GetClassObject(kClasses, CLSID_CXMLRead, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CFactory::GetClassObject(kClasses, CLSID_CCapturePlayer, IID_ICapturePlayer, &out), E_NOINTERFACE);
    EXPECT_EQ(CFactory::GetClassObject(kClasses, CLSID_CCapturePlayer, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(FactoryOf(CLSID_CCapturePlayer)->CreateInstance(nullptr, IID_IUnknown, &out), E_OPEN_FILE);

    const auto factory = FactoryOf(CLSID_CCaptureAudioMixer);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_FALSE(Query<ICapturePlayer>(factory));
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IAudioVolumeSetting, nullptr), E_POINTER);
    // An outer object is refused when IAudioVolumeSetting is asked for; with IUnknown, further
    // down, it is accepted.
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IAudioVolumeSetting, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICapturePlayer, &out), E_NOINTERFACE);
    EXPECT_EQ(g_alive, 0);

    ASSERT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &out), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0U) << "the outer object is ignored";
}

}  // namespace
