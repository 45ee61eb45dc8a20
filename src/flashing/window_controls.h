#pragma once

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colour.h>
#include <wx/stattext.h>

#include <initializer_list>

namespace vexlo::flashing {

// Positions and sizes are logical pixels: each control takes them at its window's scale.

/// @brief A borderless button with its colours; the text colour stays the toolkit's when text
/// is nullptr.
wxButton* makeButton(wxWindow* parent, const wxString& label, wxPoint position, wxSize size,
                     const wxColour& background, const wxColour* text);

/// @brief A static text in white on the background colour.
wxStaticText* makeLabel(wxWindow* parent, const wxString& text, wxPoint position, wxSize size,
                        const wxColour& background);

/// @brief A check box with its label in white on the background colour.
wxCheckBox* makeCheckBox(wxWindow* parent, const wxString& label, wxPoint position, wxSize size,
                         const wxColour& background, bool checked);

/// @brief A 120 × 40 choice of the items, with the item at selection selected (none for
/// wxNOT_FOUND).
wxChoice* makeChoice(wxWindow* parent, wxPoint position, const wxArrayString& items, int selection);

/// @brief The texts as a wxArrayString, in order.
wxArrayString strings(std::initializer_list<const char*> texts);

}  // namespace vexlo::flashing
