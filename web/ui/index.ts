// Shared components and the page's stylesheet; importing this folder brings the theme.
import "./theme.css";
