import type { Language } from "../i18n/language";

// The terms of use, the same content in both languages.
export function LegalTermsText({ language }: { language: Language }) {
  if (language === "Spanish") {
    return (
      <div className="legal-copy">
        <p>
          <strong>Aviso importante:</strong> Vestrel se ofrece como una herramienta local de apoyo administrativo y
          contable para registrar, organizar y presentar información financiera de la iglesia. No sustituye el
          asesoramiento profesional contable, fiscal, legal, de auditoría, de ciberseguridad ni de cumplimiento
          normativo.
        </p>
        <p>
          El usuario, la iglesia, sus oficiales y administradores, y cualquier persona que use la aplicación son los
          únicos responsables de verificar los datos ingresados, revisar los reportes antes de usarlos, mantener copias
          de seguridad protegidas, proteger las contraseñas, controlar el acceso a la computadora, cumplir las leyes
          aplicables y establecer procedimientos internos adecuados.
        </p>
        <p>
          Los desarrolladores, distribuidores, colaboradores y proveedores de la aplicación no aceptan responsabilidad
          alguna por pérdida de datos, errores de captura, reportes incorrectos, uso indebido, accesos no autorizados,
          contraseñas robadas o perdidas, fallas del equipo, restauraciones incorrectas, decisiones financieras,
          consecuencias fiscales, disputas internas, daños directos o indirectos, pérdida de ganancias, reclamos de
          terceros ni ningún otro perjuicio derivado del uso, de la imposibilidad de usar o de la confianza depositada
          en la aplicación.
        </p>
        <p>
          Quien usa la aplicación acepta hacerlo bajo su propio riesgo y que la información importante sea revisada
          por personal autorizado y, cuando corresponda, por profesionales calificados. Quien no esté de acuerdo no debe
          usar la aplicación con datos reales.
        </p>
      </div>
    );
  }
  return (
    <div className="legal-copy">
      <p>
        <strong>Important notice:</strong> Vestrel is provided as a local administrative and accounting support tool
        for recording, organizing and reporting church financial information. It does not replace professional
        accounting, tax, legal, audit, cybersecurity or compliance advice.
      </p>
      <p>
        The user, the church, its officers and administrators, and anyone using the application are solely responsible
        for verifying the data entered, reviewing reports before use, keeping secure backups, protecting passwords,
        controlling access to the computer, complying with applicable laws and setting up suitable internal procedures.
      </p>
      <p>
        The developers, distributors, contributors and providers of the application accept no responsibility or
        liability for data loss, entry errors, incorrect reports, misuse, unauthorized access, stolen or lost
        passwords, device failure, incorrect restores, financial decisions, tax consequences, internal disputes, direct
        or indirect damages, lost profits, claims by others, or any other harm arising from using, being unable to use
        or relying on the application.
      </p>
      <p>
        Whoever uses the application agrees to do so at their own risk and to have important information reviewed by
        authorized personnel and, where appropriate, qualified professionals. Whoever does not agree must not use the
        application with real data.
      </p>
    </div>
  );
}
