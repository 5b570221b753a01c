/*
 * Names the numbers by which the client's code asks for its dialogs, controls, icons, strings,
 * sound and menu commands. The numbers must agree with the resources file, so a change has to be
 * made in both places. A number needs to be unique only among the ids it can be confused with:
 * those of the same kind or, for controls, of the same dialog. Thus 1007 stands for a button, two
 * edits and an icon.
 */
#pragma once
// The conferencing client's resource ids: dialogs, controls, icons, strings, the message sound
// and the commands of its menus, as its resources file (pocketlite.resources) numbers them.
namespace PocketLite {

// Dialogs.
inline constexpr unsigned IDD_CONTACT_LIST = 102;
inline constexpr unsigned IDD_CHAT = 131;
inline constexpr unsigned IDD_SEARCH_USER = 132;
inline constexpr unsigned IDD_SERVER_PAGE = 133;
inline constexpr unsigned IDD_USER_PAGE = 134;
inline constexpr unsigned IDD_HISTORY = 135;

// Controls of the main dialog.
inline constexpr int IDC_CONTACT_TREE = 1000;
inline constexpr int IDC_OPTIONS_BUTTON = 1006;
// Shares 1007 with IDC_SEARCH_USER_PART and IDC_USER_EMAIL. A control is looked up through its own
// dialog, which keeps them apart.
inline constexpr int IDC_STATUS_BUTTON = 1007;
// Chat dialog.
inline constexpr int IDC_CHAT_HISTORY = 1002;
inline constexpr int IDC_CHAT_INPUT = 1003;
inline constexpr int IDC_CHAT_SEND = 1004;
// Search dialog.
inline constexpr int IDC_SEARCH_USER_PART = 1007;
inline constexpr int IDC_SEARCH_RESULT = 1008;
inline constexpr int IDC_SEARCH_BUTTON = 1009;
inline constexpr int IDC_SEARCH_ADD = 1010;
inline constexpr int IDC_SEARCH_DOMAIN_PART = 1011;
// The search dialog writes the "@" between the two address parts into this control when it opens.
inline constexpr int IDC_SEARCH_AT = 1018;
// Server page.
inline constexpr int IDC_SERVER_ADDRESS = 1010;
// 1010 and 1011 are also the add button and the domain part of the search dialog, so a handler
// must test these ids only for messages of its own dialog.
inline constexpr int IDC_SERVER_PORT = 1011;
inline constexpr int IDC_SERVER_DEFAULT = 1012;
inline constexpr int IDC_SERVER_AUTOCONNECT = 1014;
inline constexpr int IDC_SERVER_VMAIL = 1015;
// User page.
inline constexpr int IDC_USER_EMAIL = 1007;
inline constexpr int IDC_USER_PASSWORD = 1008;
inline constexpr int IDC_USER_SHOWALWAYS = 1013;
// History dialog.
inline constexpr int IDC_HISTORY_CLEAR = 1020;
inline constexpr int IDC_HISTORY_VIEW = 1021;

// Icons.
inline constexpr unsigned IDI_APPLICATION_ICON = 128;
// The search dialog gets this icon and IDI_ADD from the main dialog for its two buttons.
inline constexpr unsigned IDI_SEARCH = 137;
inline constexpr unsigned IDI_OFFLINE = 138;
inline constexpr unsigned IDI_CAMERA = 148;
inline constexpr unsigned IDI_DELETE = 149;
inline constexpr unsigned IDI_NOT_AVAILABLE = 1005;
// Icon numbers may equal control numbers, as 1007 and 1009 do here, because icons are looked up as
// a resource type of their own.
inline constexpr unsigned IDI_STATUS_24 = 1007;
inline constexpr unsigned IDI_STATUS_32 = 1009;
inline constexpr unsigned IDI_ONLINE = 1014;
inline constexpr unsigned IDI_PRIVACY_TREE = 1015;
inline constexpr unsigned IDI_MESSAGE = 1016;
inline constexpr unsigned IDI_UNKNOWN = 1077;
inline constexpr unsigned IDI_OPTIONS = 1090;
inline constexpr unsigned IDI_SEND = 1091;
inline constexpr unsigned IDI_ADD = 1092;
inline constexpr unsigned IDI_PROFILE = 1093;
inline constexpr unsigned IDI_PRIVACY = 1094;
inline constexpr unsigned IDI_VIDEO_MAIL = 1095;
inline constexpr unsigned IDI_CLEAR = 1096;
inline constexpr unsigned IDI_ARCHIVE = 2000;

// The sound of an arriving message.
inline constexpr unsigned IDR_MESSAGE_SOUND = 145;

// Strings.
inline constexpr unsigned IDS_SOCKETS_FAILED = 103;
inline constexpr unsigned IDS_NOT_AVAILABLE = 104;
inline constexpr unsigned IDS_ONLINE = 105;
inline constexpr unsigned IDS_PRIVACY = 106;
inline constexpr unsigned IDS_OFFLINE = 107;
inline constexpr unsigned IDS_NOT_CONNECTED = 108;
// Shown by the search dialog when the typed address fails its check, before any search is sent.
inline constexpr unsigned IDS_UNKNOWN_EMAIL = 109;
inline constexpr unsigned IDS_HTML_FAILED = 110;

// Commands.
inline constexpr unsigned ID_STATUS_PRIVACY = 2771;
// A command arrives in the low word of WM_COMMAND, so its id must fit in 16 bits. A menu choice
// has 0 in the high word, the same as BN_CLICKED, so a command that shared a button's id would
// look like a click on it. The commands start at 2771, well above the highest control id, 1021.
inline constexpr unsigned ID_STATUS_AVAILABLE = 2772;
inline constexpr unsigned ID_STATUS_NOT_AVAILABLE = 2773;
inline constexpr unsigned ID_CONTACT_ADD = 2774;
inline constexpr unsigned ID_STATUS_OFFLINE = 2775;
inline constexpr unsigned ID_OPTIONS_SEARCH = 2776;
inline constexpr unsigned ID_OPTIONS_PREFERENCES = 2777;
inline constexpr unsigned ID_CONTACT_MESSAGES = 2790;
inline constexpr unsigned ID_CONTACT_ARCHIVE = 2793;
inline constexpr unsigned ID_CONTACT_PROFILE = 2794;
inline constexpr unsigned ID_CONTACT_DELETE = 2795;
inline constexpr unsigned ID_OPTIONS_MY_DETAILS = 2809;
inline constexpr unsigned ID_CONTACT_MONITOR = 2813;
inline constexpr unsigned ID_CONTACT_CALL = 2815;
inline constexpr unsigned ID_OPTIONS_VIDEO_MAIL = 2816;

}  // namespace PocketLite
