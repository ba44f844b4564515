// Indic_Syllabic_Category and Indic_Positional_Category of Unicode 17.0 as
// constant range tables built into the program.
#pragma once

#include <cstdint>

namespace shape {

// The numbers are fixed: the syllable code tests ranges of them. The data
// file's Reordering_Killer has no value here and reads Other.
enum class Syllabic_Category : uint8_t {
    Other = 0, Bindu = 1, Visarga = 2, Avagraha = 3, Nukta = 4, Virama = 5, Pure_Killer = 6,
    Invisible_Stacker = 7, Vowel_Independent = 8, Vowel_Dependent = 9, Vowel = 10,
    Consonant_Placeholder = 11, Consonant = 12, Consonant_Dead = 13, Consonant_With_Stacker = 14,
    Consonant_Prefixed = 15, Consonant_Preceding_Repha = 16, Consonant_Initial_Postfixed = 17,
    Consonant_Succeeding_Repha = 18, Consonant_Subjoined = 19, Consonant_Medial = 20,
    Consonant_Final = 21, Consonant_Head_Letter = 22, Modifying_Letter = 23, Tone_Letter = 24,
    Tone_Mark = 25, Gemination_Mark = 26, Cantillation_Mark = 27, Register_Shifter = 28,
    Syllable_Modifier = 29, Consonant_Killer = 30, Non_Joiner = 31, Joiner = 32,
    Number_Joiner = 33, Number = 34, Brahmi_Joining_Number = 35, Symbol = 36,
    Consonant_Catalan_Conjoiner = 37, Consonant_Final_Letter = 38,
};

enum class Positional_Category : uint8_t {
    NA = 0, Right = 1, Left = 2, Visual_Order_Left = 3, Left_And_Right = 4, Top = 5, Bottom = 6,
    Top_And_Bottom = 7, Top_And_Right = 8, Top_And_Left = 9, Top_And_Left_And_Right = 10,
    Bottom_And_Right = 11, Bottom_And_Left = 12, Top_And_Bottom_And_Right = 13,
    Top_And_Bottom_And_Left = 14, Overstruck = 15,
};

// Other for unlisted code points.
Syllabic_Category syllabic_category(int32_t cp);
// NA for unlisted code points.
Positional_Category positional_category(int32_t cp);

}  // namespace shape
