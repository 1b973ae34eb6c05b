#include <cstdlib>
#include <filesystem>

#include "velmora/framework/paths.h"
#include "velmora/host/explore/components.h"

namespace velmora::host {
namespace {

// Projects live under $VELMORA_HOME/Projects/<name>/. The current project is
// $VELMORA_PROJECT, "Default" when unset.
class ProjectFolders final : public ProjectPaths {
 public:
  std::string ProjectFolder(const std::string& projectName) override { return Folder(projectName, {}); }
  std::string ProjectPath(const std::string& projectName) override {
    std::string folder = ProjectFolder(projectName);
    folder.pop_back();
    return folder;
  }
  std::string DataFolder(const std::string& projectName) override { return Folder(projectName, "Data"); }
  std::string MethodFolder(const std::string& projectName) override {
    return Folder(projectName, "Acquisition Methods");
  }
  std::string BatchFolder(const std::string& projectName) override { return Folder(projectName, "Batch"); }

 private:
  static std::string Folder(const std::string& projectName, const std::string& sub) {
    std::string name = projectName;
    if (name.empty()) {
      const char* current = std::getenv("VELMORA_PROJECT");
      name = current && *current ? current : "Default";
    }
    std::filesystem::path folder = std::filesystem::path(VelmoraHome()) / "Projects" / name;
    if (!sub.empty()) folder /= sub;
    // The folders exist once asked for, so a file dialog or a folder listing that
    // starts there finds a folder rather than failing.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string text = folder.string();
    if (text.back() != '/') text += '/';
    return text;
  }
};

}  // namespace

std::shared_ptr<ProjectPaths> NewProjectPaths() { return std::make_shared<ProjectFolders>(); }

}  // namespace velmora::host
