#pragma once
// The verbs of session files, in one table: the words each takes, which of them are
// numbers, what a line of it does when played, whether the web page may send it, and
// the player's handler. The player checks each line's words against its entry and
// plays it by its handler, `default` lines are checked by it when a file is read
// (SubstituteValues), and the web workspace refuses what the page sends by the same
// entries, so a verb cannot take one form in a file and another from the page.
// docs/sessions.md lists the same table ("Every verb at a glance"); a test keeps them alike.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "velmora/host/ui/session.h"

namespace velmora::host {

// What a line of the verb does when it is played.
enum class VerbKind : uint8_t {
  kWorkspace,   // acts on the workspace, or writes files, at once (open, xic, import...)
  kNavigation,  // moves around the workspace or states the keys held; changes nothing undo takes back
  kRun,         // runs a script; the form actions and answers written after it are queued first
  kForm,        // a gesture on a script's form, or `form` naming the form they address: queued for the run
  kAnswer,      // answers a message box, input box, file dialog or progress window of the run: queued
  kCheck,       // `expect`: with 3 words checks the workspace at once, with 4 a control of the run's form
  kSave,        // writes the pictures, the workspace and the transcript
  kSetup,       // how the session plays: its number format, its default values, the machine's registry
};

// Whether the web page may send the verb.
enum class PageUse : uint8_t {
  kNever,      // the workspace writes these lines itself (form, keys, cancel-progress), saves
               // through its own request (save), or they reach past the user's folders and
               // the workspace the page shows (registry, import, join, method, expect...)
  kAsSession,  // in the same words as a session file
  kNameOnly,   // `run NAME` only: a member's arguments would hand the script paths unchecked
};

// The player's state while it plays (host/ui/src/session_play.h).
struct SessionPlay;
using VerbHandler = void (*)(SessionPlay&, const SessionLine&);

inline constexpr size_t kAnyWords = SIZE_MAX;

// Word positions (the verb is 0) as a set, for SessionVerb::number_words.
constexpr uint32_t Words(std::initializer_list<size_t> positions) {
  uint32_t set = 0;
  for (size_t position : positions) set |= uint32_t{1} << position;
  return set;
}

struct SessionVerb {
  std::string_view name;
  std::string_view usage;  // the verb and its arguments, as the refusals and docs/sessions.md show them
  size_t min_words;        // the verb included
  size_t max_words;        // kAnyWords: as many as its options take; the handler checks them
  uint32_t number_words;   // the positions always holding a number (Words)
  VerbKind kind;
  PageUse page;
  VerbHandler handler;

  bool IsNumberWord(size_t position) const { return position < 32 && ((number_words >> position) & 1U) != 0; }
  // The most words the page may send (0: none).
  size_t PageMaxWords() const {
    return page == PageUse::kNever ? 0 : page == PageUse::kNameOnly ? 2 : max_words;
  }
  // Why `count` words (the verb included) are not a line of this verb ("'xic' needs
  // more arguments: xic START END"), or empty when they are.
  std::string ArityFault(size_t count) const;
};

// Every verb, in the order docs/sessions.md lists them.
std::span<const SessionVerb> SessionVerbs();
// The verb named `name` (lower case, as the player and the page make it), or nullptr.
const SessionVerb* FindSessionVerb(std::string_view name);
// Whether a session line of the verb waits for the next `run`: a form action or an
// answer, played before the run line it is written after.
bool QueuesForARun(const SessionVerb& verb, size_t words);

}  // namespace velmora::host
