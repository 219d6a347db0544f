#pragma once
// What a wizard's DoModal answers when the user pressed Finish; one
// definition for every wizard, so their headers can be used together.
inline constexpr int ID_WIZFINISH = 12325;
