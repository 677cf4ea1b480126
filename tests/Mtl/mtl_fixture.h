// What the material tests share: new objects of the library's classes, a
// scratch folder for scenes saved and loaded through the host, and a block
// version an older (or newer) build would have written.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "ClassDescs.h"
#include "host/Max.h"

namespace mtl_test {

template <class T>
T* create(ClassDesc* cd) {
    return dynamic_cast<T*>(static_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE))));
}

inline float average(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// The block as another build declared it: the version a saved file gets.
class BlockVersion {
public:
    BlockVersion(ParamBlockDesc2* desc, int version) : desc_(desc), was_(desc->Version()) {
        desc_->SetVersion(version);
    }
    ~BlockVersion() { desc_->SetVersion(was_); }
    BlockVersion(const BlockVersion&) = delete;
    BlockVersion& operator=(const BlockVersion&) = delete;

private:
    ParamBlockDesc2* desc_;
    int was_;
};

// A fresh scene per test, and a folder for its files.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("nimbal-mtl-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
        ip_->ResetScene();
        UiService::Get().Clear();
    }
    void TearDown() override {
        ip_->ResetScene();
        UiService::Get().Clear();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Saves the scene (with `keep` in it) and loads it back; the loaded
    // scene's first object of keep's class.
    template <class T>
    T* roundTrip(T* keep, ParamBlockDesc2* desc = nullptr, int version = 0) {
        ip_->AddToScene(keep);
        const std::string p = (dir_ / "scene.nsc").string();
        std::string error;
        {
            std::optional<BlockVersion> older;
            if (desc) older.emplace(desc, version);
            EXPECT_TRUE(ip_->SaveToFile(FromUtf8(p), error)) << error;
        }
        ip_->ResetScene();
        EXPECT_TRUE(ip_->LoadFromFile(FromUtf8(p), error)) << error;
        for (int i = 0; i < ip_->NumSceneObjects(); ++i)
            if (T* found = dynamic_cast<T*>(ip_->GetSceneObject(i))) return found;
        return nullptr;
    }

    Interface* ip_ = GetCOREInterface();
    std::filesystem::path dir_;
};

}  // namespace mtl_test
