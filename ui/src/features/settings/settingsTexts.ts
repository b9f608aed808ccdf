import { isSpanish } from "../../shared/i18n/language";

// The Settings screen's texts; the Spanish set is taken whole.
const English = {
  loading: "Loading church settings...",
  appSettings: "App settings",
  churchProfile: "Church profile",
  profileNote:
    "These details appear on board reports and future donor statements. Changes are saved locally and written to the audit log.",
  noPhoneEmail: "No phone/email saved",
  defaultLanguage: "Default language",
  dateFormat: "Date format",
  logoPath: "Logo path",
  noLogoSelected: "No logo selected yet",
  logoPreviewAlt: "Church logo preview",
  editableDetails: "Editable details",
  updateProfile: "Update profile",
  churchName: "Church name",
  address: "Address",
  city: "City",
  state: "State",
  zipCode: "ZIP code",
  phone: "Phone",
  email: "Email",
  logoFilePath: "Logo file path",
  logoPlaceholder: "/home/user/Pictures/church-logo.png or C:\\path\\logo.png",
  chooseLogo: "Choose Logo",
  removeLogo: "Remove Logo",
  logoHelp:
    "Choose a local image file. The app copies it internally so the report keeps working even if the original file moves. Click “Save church profile” after selecting.",
  saveChurchProfile: "Save church profile",
  users: "Users",
  userAccounts: "User accounts",
  refresh: "Refresh",
  usersHelp: "Create additional local users. Roles are prepared for permissions: Admin, Treasurer, Viewer.",
  name: "Name",
  username: "Username",
  role: "Role",
  status: "Status",
  actions: "Actions",
  clickRefresh: "Click Refresh to load users.",
  active: "Active",
  inactive: "Inactive",
  edit: "Edit",
  deactivate: "Deactivate",
  reactivate: "Reactivate",
  editSelectedUser: "Edit selected user",
  fullName: "Full name",
  saveUser: "Save user",
  cancel: "Cancel",
  password: "Password",
  createUser: "Create user",
  security: "Security",
  changePassword: "Change password",
  passwordHelp: "The password is stored as an Argon2 hash. The app never saves the plain password.",
  recoveryKey: "Recovery key",
  recoveryKeyHelp:
    "Store this key outside the computer. It can reset a forgotten password and is replaced each time it is used or regenerated.",
  rotateRecoveryKey: "Generate new recovery key",
  currentPassword: "Current password",
  newPassword: "New password",
  confirmNewPassword: "Confirm new password",
  profileRequired: "Church name, address, city, state, and zip code are required.",
  profileSaved: "Church profile saved. Reports will use the updated information.",
  logoCopied: "Logo copied into the app. Click “Save church profile” to keep it.",
  newPasswordTooShort: "New password must be at least 8 characters.",
  newPasswordMismatch: "New password and confirmation do not match.",
  rotateQuestion: "This will invalidate the previous recovery key. Generate a new key?",
  rotatedSuccess: "",
  rotatedTitle: "New recovery key",
  rotatedMessage: "The previous key no longer works. Save this new key now.",
};

const Spanish: typeof English = {
  loading: "Cargando configuración de la iglesia...",
  appSettings: "Configuración de la aplicación",
  churchProfile: "Perfil de la iglesia",
  profileNote:
    "Estos detalles aparecen en reportes para la junta y futuros estados de donantes. Los cambios se guardan localmente y se registran en auditoría.",
  noPhoneEmail: "No hay teléfono/correo guardado",
  defaultLanguage: "Idioma predeterminado",
  dateFormat: "Formato de fecha",
  logoPath: "Ruta del logo",
  noLogoSelected: "No se ha seleccionado ningún logo",
  logoPreviewAlt: "Vista previa del logo de la iglesia",
  editableDetails: "Detalles editables",
  updateProfile: "Actualizar perfil",
  churchName: "Nombre de la iglesia",
  address: "Dirección",
  city: "Ciudad",
  state: "Estado",
  zipCode: "Código postal",
  phone: "Teléfono",
  email: "Correo electrónico",
  logoFilePath: "Ruta del archivo del logo",
  logoPlaceholder: "/home/user/Pictures/church-logo.png or C:\\path\\logo.png",
  chooseLogo: "Elegir logo",
  removeLogo: "Quitar logo",
  logoHelp:
    "Elige una imagen local. La aplicación la copia internamente para que el reporte siga funcionando aunque el archivo original se mueva. Haz clic en “Guardar perfil de la iglesia” después de seleccionarla.",
  saveChurchProfile: "Guardar perfil de la iglesia",
  users: "Usuarios",
  userAccounts: "Cuentas de usuario",
  refresh: "Actualizar",
  usersHelp:
    "Crea usuarios locales adicionales. Los roles están preparados para permisos: Administrador, Tesorero, Lector.",
  name: "Nombre",
  username: "Usuario",
  role: "Rol",
  status: "Estado",
  actions: "Acciones",
  clickRefresh: "Haz clic en Actualizar para cargar los usuarios.",
  active: "Activo",
  inactive: "Inactivo",
  edit: "Editar",
  deactivate: "Desactivar",
  reactivate: "Reactivar",
  editSelectedUser: "Editar usuario seleccionado",
  fullName: "Nombre completo",
  saveUser: "Guardar usuario",
  cancel: "Cancelar",
  password: "Contraseña",
  createUser: "Crear usuario",
  security: "Seguridad",
  changePassword: "Cambiar contraseña",
  passwordHelp:
    "La contraseña se guarda como un hash Argon2. La aplicación nunca guarda la contraseña en texto simple.",
  recoveryKey: "Clave de recuperación",
  recoveryKeyHelp:
    "Guarda esta clave fuera de la computadora. Permite restablecer una contraseña olvidada y se reemplaza cada vez que se usa o se regenera.",
  rotateRecoveryKey: "Generar nueva clave de recuperación",
  currentPassword: "Contraseña actual",
  newPassword: "Nueva contraseña",
  confirmNewPassword: "Confirmar nueva contraseña",
  profileRequired: "El nombre de la iglesia, dirección, ciudad, estado y código postal son obligatorios.",
  profileSaved: "Perfil de la iglesia guardado. Los reportes usarán la información actualizada.",
  logoCopied: "Logo copiado dentro de la aplicación. Haz clic en “Guardar perfil de la iglesia” para conservarlo.",
  newPasswordTooShort: "La nueva contraseña debe tener al menos 8 caracteres.",
  newPasswordMismatch: "La nueva contraseña y la confirmación no coinciden.",
  rotateQuestion: "Esto invalidará la clave de recuperación anterior. ¿Deseas generar una nueva clave?",
  rotatedSuccess: "Nueva clave de recuperación creada. Guárdala ahora.",
  rotatedTitle: "Nueva clave de recuperación",
  rotatedMessage: "La clave anterior ya no sirve. Guarda esta nueva clave ahora.",
};

export type SettingsTexts = typeof English;

export function settingsTexts(language: string): SettingsTexts {
  return isSpanish(language) ? Spanish : English;
}

const VALUE_NAMES: Record<string, [english: string, spanish: string]> = {
  Admin: ["Admin", "Administrador"],
  Treasurer: ["Treasurer", "Tesorero"],
  Viewer: ["Viewer", "Lector"],
  English: ["English", "Inglés"],
  Spanish: ["Spanish", "Español"],
  Auto: ["Automatic by language", "Automático según idioma"],
  "MM/DD/YYYY": ["Month/Day/Year", "Mes/Día/Año"],
  "DD/MM/YYYY": ["Day/Month/Year", "Día/Mes/Año"],
  "YYYY-MM-DD": ["Year-Month-Day", "Año-Mes-Día"],
};

// The name this screen shows for a role, a language or a date format; a
// value outside those lists is shown as stored.
export function valueName(value: string, language: string): string {
  const names = Object.prototype.hasOwnProperty.call(VALUE_NAMES, value) ? VALUE_NAMES[value] : undefined;
  if (!names) return value;
  return isSpanish(language) ? names[1] : names[0];
}

export const ROLES = ["Admin", "Treasurer", "Viewer"] as const;
export const LANGUAGES = ["English", "Spanish"] as const;
export const DATE_FORMATS = ["Auto", "MM/DD/YYYY", "DD/MM/YYYY", "YYYY-MM-DD"] as const;
