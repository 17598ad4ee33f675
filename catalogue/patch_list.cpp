// The whole listing of patch directories.
#include "catalogue/patch_list.h"

#include "catalogue/descriptions.h"
#include "catalogue/install_directory.h"
#include "frame/program_state.h"
#include "platform/archive/unpack_directory.h"
#include "platform/dos/dos_commands.h"
#include "platform/dos/dos_path.h"
#include "platform/files/disk_operations.h"

bool ListGameDirectories(std::vector<std::string>& names) {
  names.clear();
  // Collected first: the judgements read other directories, which may drop the listing kept
  // for the game directory while it is being visited.
  return VisitListing("", [&names](std::string_view name, unsigned char type) {
    if (ListableName(name) && IsDirectoryEntry("", name, type)) names.emplace_back(name);
  });
}

ListedDirectory JudgeListed(const std::string& name, int line, bool checkSources) {
  ListedDirectory listed;
  listed.Slot = line <= kPatchSlots ? line : 0;
  listed.Name = name;
  // A killed install's private directory, which the next install removes, or a killed
  // update's, which the next install or start puts right.
  bool leftover = IsUnpackDirectoryName(name, kInstallDirectoryPrefix) ||
                  IsUnpackDirectoryName(name, kUpdateDirectoryPrefix);
  listed.Judgement = leftover ? PatchJudgement{PatchKind::InstallLeftover, {}}
                              : JudgeListedDirectory(name, checkSources);
  if (ShownAsPatch(listed.Judgement.Kind))
    (void)ReadDescriptionIfReadable(name, listed.Description,
                                    listed.DescriptionProblem);  // why kept
  return listed;
}

bool VisitListedDirectories(bool checkSources,
                            const std::function<void(const ListedDirectory&)>& visit) {
  std::vector<std::string> names;
  if (!ListGameDirectories(names)) return false;
  for (std::size_t i = 0; i < names.size(); ++i)
    visit(JudgeListed(names[i], static_cast<int>(i + 1), checkSources));
  return true;
}
