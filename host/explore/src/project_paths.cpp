/*
 * Gives the ProjectPaths component. Each folder comes from ProjectFolderPath and is returned with
 * a trailing slash, so a file name can be appended directly. ProjectPath is the project folder
 * without that slash.
 */
#include "velmora/host/platform/platform.h"
#include "velmora/host/explore/components.h"

namespace velmora::host {
namespace {

// Projects live under $VELMORA_HOME/Projects/<name>/ (platform.h: ProjectFolderPath).
class ProjectFolders final : public ProjectPaths {
 public:
  std::string ProjectFolder(const std::string& projectName) override { return Folder(projectName, {}); }
  std::string ProjectPath(const std::string& projectName) override {
    std::string folder = ProjectFolder(projectName);
    // Removes the slash that Folder guarantees, so the result names the folder itself.
    folder.pop_back();
    return folder;
  }
  std::string DataFolder(const std::string& projectName) override { return Folder(projectName, kDataSubfolder); }
  std::string MethodFolder(const std::string& projectName) override {
    return Folder(projectName, kMethodSubfolder);
  }
  std::string BatchFolder(const std::string& projectName) override { return Folder(projectName, kBatchSubfolder); }

 private:
  static std::string Folder(const std::string& projectName, const std::string& sub) {
    std::string text = ProjectFolderPath(projectName, sub);
    // A slash is appended only when missing, so folders that already end in one are not doubled.
    if (text.back() != '/') text += '/';
    return text;
  }
};

}  // namespace

std::shared_ptr<ProjectPaths> NewProjectPaths() { return std::make_shared<ProjectFolders>(); }

}  // namespace velmora::host
