#include "flashing/window_controls.h"

namespace vexlo::flashing {

wxButton* makeButton(wxWindow* parent, const wxString& label, wxPoint position, wxSize size,
                     const wxColour& background, const wxColour* text) {
    auto* button = new wxButton(parent, wxID_ANY, label, parent->FromDIP(position),
                                parent->FromDIP(size), wxBORDER_NONE);
    button->SetBackgroundColour(background);
    if (text != nullptr)
        button->SetForegroundColour(*text);
    return button;
}

wxStaticText* makeLabel(wxWindow* parent, const wxString& text, wxPoint position, wxSize size,
                        const wxColour& background) {
    auto* label =
        new wxStaticText(parent, wxID_ANY, text, parent->FromDIP(position), parent->FromDIP(size));
    label->SetBackgroundColour(background);
    label->SetForegroundColour(wxColour("#ffffff"));
    return label;
}

wxCheckBox* makeCheckBox(wxWindow* parent, const wxString& label, wxPoint position, wxSize size,
                         const wxColour& background, bool checked) {
    auto* box =
        new wxCheckBox(parent, wxID_ANY, label, parent->FromDIP(position), parent->FromDIP(size));
    box->SetBackgroundColour(background);
    box->SetForegroundColour(wxColour("#ffffff"));
    box->SetValue(checked);
    return box;
}

wxChoice* makeChoice(wxWindow* parent, wxPoint position, const wxArrayString& items,
                     int selection) {
    auto* choice = new wxChoice(parent, wxID_ANY, parent->FromDIP(position),
                                parent->FromDIP(wxSize(120, 40)), items);
    if (selection != wxNOT_FOUND)
        choice->SetSelection(selection);
    return choice;
}

wxArrayString strings(std::initializer_list<const char*> texts) {
    wxArrayString items;
    for (const char* text : texts)
        items.Add(text);
    return items;
}

}  // namespace vexlo::flashing
