#pragma once

// The product web site that Help > WebSite opens.
inline constexpr char kWebSiteAddress[] = "https://brelo.example.org/";
