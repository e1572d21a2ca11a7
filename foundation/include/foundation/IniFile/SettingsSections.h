#pragma once
// Sections of the program's settings file that several modules read or change: [Files] (file names and
// the log depth), [General] and [Transaction]; and "pt_connect", the start of the names of the server
// connections' sections. They are written here only; the modules above name them from here.

namespace Library::Ini::Sections
{
inline constexpr char Files[] = "Files";
inline constexpr char General[] = "General";
inline constexpr char Transaction[] = "Transaction";
inline constexpr char PortalConnect[] = "pt_connect";
} // namespace Library::Ini::Sections
