// Setup of the extra game parameters and the reading of their file.
#include "screens/launch_parameters.h"

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/files/text_file.h"

namespace {

constexpr std::string_view kParametersFile = "quake_c.dat";
constexpr std::string_view kComment = "// Qovana (QOVA) configuration file.";

}  // namespace

void SetupParameters() {
  MoveCursor(3, 21);
  WriteText("Enter parameters : ");
  // The input limit is the capacity of the typed text. The state is updated here too, so the new
  // parameters count without reading the file back.
  State.ExtraParameters.Assign(ReadLine(TypedText::kCapacity).View());
  WriteTextFile(kParametersFile, {kComment, State.ExtraParameters.View()});
}

void ReadLaunchParameters() {
  TextFile file;
  OpenTextFile(file, kParametersFile);
  TypedText comment;
  ReadTextLine(file, comment);
  ReadDecodedLine(file, State.ExtraParameters);
  CloseTextFile(file);
}
