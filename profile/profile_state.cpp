// The library's one static working record.
#include "profile/profile_state.h"

namespace profile {

ProfileState gProfile;

}  // namespace profile
